// The best `top_n` pictures of a stream of members, in bounded memory, exactly or not at all.
//
// Contract: members are offered in file order; a name offered again overrides its earlier
// value, as in the loaded database. Only candidates that can still reach the result are kept,
// `top_n` plus a slack; whatever is turned away (rejected on arrival or dropped later) is
// summed up in a bound, the best-ranked record ever turned away. A later occurrence of a name
// removes its earlier candidate, so a removal may leave a gap that only a turned-away record
// could fill: finish_ranking then says so (no result), and the caller answers some other way.
// Otherwise the result equals the loaded database's ranking (first `top_n` string-valued
// pictures by match_sum, ties by ascending byte-wise ord ID).
//
// Members are held in file order with no index, and the repeats among them are resolved all
// at once when they are compacted or ranked. Until the first compaction every member is
// held; from then on only those that can still reach the result, and, as marks that
// override, those turned away whose fingerprint a bitmap of the candidates' ones holds.
//
// Names offered must lie in padded memory (fingerprints load whole words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"
#include "get_matches/query/score_buckets.hpp"

namespace kinview {

// A candidate's name runs from its name_at to the next one's (the names are kept one after
// another in candidate order), so its record needs no size.
struct RankingCandidate {
    std::uint64_t match_sum : 63;
    std::uint64_t live : 1;  // while members are held in file order, 0 for a non-string one
    std::uint64_t name_at;   // in BoundedRanking::names
};

struct BoundedRanking {
    std::uint64_t top_n = 0;
    std::size_t keep = 0;         // candidates left after a compaction
    std::size_t compact_at = 0;   // candidates (live or removed) that start one
    std::uint64_t threshold = 0;  // a string scoring below it is turned away on arrival

    // Large for a large top-N: their pages come in huge pages.
    std::vector<RankingCandidate, LargeAllocator<RankingCandidate>> candidates;
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> fingerprints;  // of each one
    std::vector<char, LargeAllocator<char>> names;
    std::size_t live = 0;
    bool compacted = false;  // once, and then the filter holds the candidates

    // From the first compaction on, the fingerprints of the live candidates: a bitmap that
    // most other names miss.
    std::vector<std::uint64_t> filter;
    int filter_shift = 32;

    // The best-ranked record turned away; an arrival is summed up by its score alone, with
    // the empty name, which ranks before every other name of that score.
    bool turned_away = false;
    std::uint64_t bound_sum = 0;
    std::string bound_name;
};

// `source_bytes`: the size of the text the members come from, which bounds how many there
// can be; the held candidates are reserved for that many (address space only, up to the
// first compaction), so a large top-N never moves them.
BoundedRanking make_bounded_ranking(
    std::uint64_t top_n, std::uint64_t source_bytes = std::numeric_limits<std::uint64_t>::max());

// The out-of-line part of offer_member: appends the member, live or as a mark.
void hold_member(BoundedRanking& ranking, std::string_view name, std::uint32_t fingerprint,
                 bool live, std::uint64_t match_sum);

inline void offer_member(BoundedRanking& ranking, std::string_view name, bool is_string,
                         std::uint64_t match_sum) {
    if (ranking.keep == 0) return;
    const std::uint32_t fingerprint = ord_id_fingerprint(name);
    if (!ranking.compacted) {
        hold_member(ranking, name, fingerprint, is_string, match_sum);
        return;
    }
    if (is_string && match_sum >= ranking.threshold) {
        hold_member(ranking, name, fingerprint, true, match_sum);
        return;
    }
    const std::uint32_t bit = fingerprint >> ranking.filter_shift;
    if ((ranking.filter[bit >> 6] >> (bit & 63)) & 1) {
        hold_member(ranking, name, fingerprint, false, 0);  // may override a candidate
    }
    if (!is_string) return;
    if (!ranking.turned_away || match_sum > ranking.bound_sum ||
        (match_sum == ranking.bound_sum && !ranking.bound_name.empty())) {
        ranking.turned_away = true;
        ranking.bound_sum = match_sum;
        ranking.bound_name.clear();
    }
}

// The result, best first, or nothing when it cannot be proven exact. The order indexes the
// ranking's candidates (candidate_name), which takes no more members.
std::optional<RankedOrder> finish_ranking_order(BoundedRanking& ranking);

inline std::string_view candidate_name(const BoundedRanking& ranking, std::size_t index) {
    const std::size_t at = ranking.candidates[index].name_at;
    const std::size_t end = index + 1 < ranking.candidates.size()
                                ? ranking.candidates[index + 1].name_at
                                : ranking.names.size();
    return {ranking.names.data() + at, end - at};
}

// The same as records; the names stay in the ranking.
std::optional<std::vector<RankedName>> finish_ranking(BoundedRanking& ranking);

}  // namespace kinview
