// The best `top_n` pictures of a stream of members, in bounded memory, exactly or not at all.
//
// Contract: members are offered in file order; a name offered again overrides its earlier
// value, as in the loaded database. Only candidates that can still reach the result are kept,
// `top_n` plus a slack; what a compaction drops is summed up in a bound, the best-ranked
// record ever dropped, and what is rejected on arrival scores below a threshold that every
// live candidate reaches. A later occurrence of a name removes its earlier candidate, so a
// removal may leave a gap that only a turned-away record could fill: finish_ranking then says
// so (no result), and the caller answers some other way.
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

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"
#include "get_matches/query/score_buckets.hpp"

namespace kinview {

// A candidate's name runs from its name_at to the next one's (the names are kept one after
// another in candidate order), so its record needs no size.
// Live (while members are held in file order, not for a non-string one) is the top bit of a
// word whose other bits hold the match_sum: plain words, which a member is appended with in
// two stores.
struct RankingCandidate {
    std::uint64_t sum_and_live;
    std::uint64_t name_at;  // in BoundedRanking::names

    static constexpr std::uint64_t live_bit = std::uint64_t{1} << 63;
    std::uint64_t match_sum() const { return sum_and_live & ~live_bit; }
    bool live() const { return (sum_and_live & live_bit) != 0; }
    void drop() { sum_and_live &= ~live_bit; }
};

struct BoundedRanking {
    std::uint64_t top_n = 0;
    std::size_t keep = 0;         // candidates left after a compaction
    std::size_t compact_at = 0;   // candidates (live or removed) that start one
    std::uint64_t threshold = 0;  // a string scoring below it is turned away on arrival

    // Large for a large top-N: their pages come in huge pages.
    std::vector<RankingCandidate, LargeAllocator<RankingCandidate>> candidates;
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> fingerprints;  // of each one
    // The names up to names_end; the vector grows in steps ahead of them, so that a short
    // name is appended as one whole word.
    std::vector<char, LargeAllocator<char>> names;
    std::size_t names_end = 0;
    std::size_t live = 0;
    bool compacted = false;  // once, and then the filter holds the candidates

    // From the first compaction on, the fingerprints of the live candidates: a bitmap that
    // most other names miss. Before it, one word of ones, which every name hits.
    std::vector<std::uint64_t> filter{~std::uint64_t{0}};
    int filter_shift = 31;

    // The best-ranked record turned away by a compaction. A string turned away on arrival
    // needs no place in it: it scores below the threshold, which every live candidate
    // reaches, and the compaction that raised the threshold above 0 turned a record away.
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

// offer_member for a ranking that keeps candidates (a top-N above 0), with the name's
// fingerprint already taken.
inline void offer_kept_member(BoundedRanking& ranking, std::string_view name,
                              std::uint32_t fingerprint, bool is_string, std::uint64_t match_sum) {
    // Until the first compaction the threshold is 0, so every string is held.
    if (is_string && match_sum >= ranking.threshold) {
        hold_member(ranking, name, fingerprint, true, match_sum);
        return;
    }
    const std::uint32_t bit = fingerprint >> ranking.filter_shift;
    if ((ranking.filter[bit >> 6] >> (bit & 63)) & 1) {
        hold_member(ranking, name, fingerprint, false, 0);  // may override a candidate
    }
}

inline void offer_kept_member(BoundedRanking& ranking, std::string_view name, bool is_string,
                              std::uint64_t match_sum) {
    offer_kept_member(ranking, name, name_fingerprint(name), is_string, match_sum);
}

inline void offer_member(BoundedRanking& ranking, std::string_view name, bool is_string,
                         std::uint64_t match_sum) {
    if (ranking.keep != 0) offer_kept_member(ranking, name, is_string, match_sum);
}

// The result, best first, or nothing when it cannot be proven exact. The order indexes the
// ranking's candidates (candidate_name), which takes no more members.
std::optional<RankedOrder> finish_ranking_order(BoundedRanking& ranking);

inline std::string_view candidate_name(const BoundedRanking& ranking, std::size_t index) {
    const std::size_t at = ranking.candidates[index].name_at;
    const std::size_t end = index + 1 < ranking.candidates.size()
                                ? ranking.candidates[index + 1].name_at
                                : ranking.names_end;
    return {ranking.names.data() + at, end - at};
}

// The same as records; the names stay in the ranking.
std::optional<std::vector<RankedName>> finish_ranking(BoundedRanking& ranking);

}  // namespace kinview
