// Ranking many records at once: bucketed by score, sorted by name only where the result
// reaches.
//
// Contract: rank_records returns the first `count` records (all of them when `count` is
// larger) in rank order: match_sum highest first, ties by ascending byte-wise name. Names
// must be distinct. Scores are small integers (bounded by the reference's length), so the
// records are placed by a counting pass over the scores and only the buckets that reach the
// result have their names sorted; a name is compared by its first 8 bytes as one number
// first, and in full only when those agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kinview {

struct RankedName {
    std::uint64_t match_sum = 0;
    std::string_view name;
};

inline bool name_ranks_before(const RankedName& a, const RankedName& b) {
    if (a.match_sum != b.match_sum) return a.match_sum > b.match_sum;
    return a.name < b.name;
}

std::vector<RankedName> rank_records(const std::vector<RankedName>& records, std::size_t count);

}  // namespace kinview
