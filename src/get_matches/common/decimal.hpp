// Unsigned decimal numbers as kinview reads them, in ord IDs and in counts: an optional
// single '+', then one or more ASCII digits (leading zeros allowed), at most
// 18446744073709551615.
#pragma once

#include <cstdint>
#include <string_view>

namespace kinview {

enum class DecimalFault { none, empty, invalid_digit, too_large };

struct DecimalNumber {
    std::uint64_t value = 0;
    DecimalFault fault = DecimalFault::none;  // the first fault met, reading left to right
};

// An empty text is `empty`; a lone '+' or any other byte is `invalid_digit`.
DecimalNumber parse_decimal(std::string_view text);

}  // namespace kinview
