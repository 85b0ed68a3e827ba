// The order of every ranking: a higher match_sum first; equal ones by ord ID, byte-wise
// ascending (what a stable sort of the ord-ID-ordered list gives).
#pragma once

#include <cstdint>
#include <string_view>

namespace kinview {

// The rule with the tie told by `names_before()`: whether the first record's ord ID comes
// before the second's, for records whose names are compared in steps (a key of their first
// bytes, then the whole names) or found only when a tie needs them.
template <class NamesBefore>
[[gnu::always_inline]] inline bool ranks_before(std::uint64_t a_sum, std::uint64_t b_sum,
                                                NamesBefore names_before) {
    if (a_sum != b_sum) return a_sum > b_sum;
    return names_before();
}

[[gnu::always_inline]] inline bool ranks_before(std::uint64_t a_sum, std::string_view a_name,
                                                std::uint64_t b_sum, std::string_view b_name) {
    return ranks_before(a_sum, b_sum, [&] { return a_name < b_name; });
}

}  // namespace kinview
