/*
 * Turns decimal text into a 64-bit value or the first fault met, in one pass.
 */
#include "get_matches/common/decimal.hpp"

#include <limits>

namespace kinview {

DecimalNumber parse_decimal(std::string_view text) {
    if (text.empty()) return {0, DecimalFault::empty};
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return {0, DecimalFault::invalid_digit};
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    // Digit by digit, so that whichever fault comes first is the one reported.
    for (const char c : text) {
        if (c < '0' || c > '9') return {0, DecimalFault::invalid_digit};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because the product could wrap: after 1844674407370955161 a
        // digit 5 still fits, while 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (maximum - digit) / 10) return {0, DecimalFault::too_large};
        value = value * 10 + digit;
    }
    return {value, DecimalFault::none};
}

}  // namespace kinview
