/*
 * Ranks pictures by the number their ord ID spells, largest first, returning indices and leaving
 * the entries in place; IDs are parsed once, ahead of the sort.
 */
#include "get_matches/index_processing_order.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "get_matches/failure.hpp"
#include "get_matches/match_list_json.hpp"

namespace kinview {

std::optional<std::uint64_t> ord_id_number(std::string_view ord_id) {
    // One leading plus is dropped, so "+7" gives 7 while "+" and "++7" give nothing.
    if (!ord_id.empty() && ord_id.front() == '+') ord_id.remove_prefix(1);
    if (ord_id.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : ord_id) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: at 1844674407370955161 a digit 5 still fits, a 6
        // does not.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint32_t> processing_order(std::span<const Picture> entries) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A lone entry returns before its ID is parsed, so a malformed one is not reported here.
    if (entries.size() < 2) return order;

    std::vector<std::uint64_t> numbers(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto number = ord_id_number(entries[i].ord_id);
        if (!number) {
            std::string quoted;
            append_json_string(quoted, entries[i].ord_id);
            fail("Ord ID is not a number", quoted);
        }
        numbers[i] = *number;
    }
    // Ord IDs are unique, so this is a total order and the result does not depend on the sort.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (numbers[a] != numbers[b]) return numbers[a] > numbers[b];
        // Spellings of one number tie above: "7" comes before "07", then "+7".
        return entries[a].ord_id > entries[b].ord_id;
    });
    return order;
}

}  // namespace kinview
