#include "get_matches/index/processing_order.hpp"

#include <algorithm>
#include <string>

#include "get_matches/common/decimal.hpp"
#include "get_matches/common/failure.hpp"
#include "get_matches/database/match_list_json.hpp"

namespace kinview {

std::optional<std::uint64_t> ord_id_number(std::string_view ord_id) {
    const DecimalNumber number = parse_decimal(ord_id);
    if (number.fault != DecimalFault::none) return std::nullopt;
    return number.value;
}

std::vector<std::uint32_t> processing_order(std::span<const Picture> entries) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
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
        return entries[a].ord_id > entries[b].ord_id;
    });
    return order;
}

}  // namespace kinview
