/*
 * Scores pictures against a reference by the number of positions where their hashes agree, and
 * returns the best as match items that hold their own copies of the names. Small results go
 * through a bounded heap, whose rising threshold lets low scores be dropped before any ord ID is
 * compared; large ones are scored in full and ranked by buckets. ASCII input is compared byte by
 * byte, other input by code points. The database overload first tries selecting with repeated
 * names still present, and resolves them all if a few rounds do not settle the result.
 */
#include "get_matches/query/ranking.hpp"

#include <algorithm>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"
#include "get_matches/query/score_buckets.hpp"
#include "get_matches/query/scoring_scan.hpp"

namespace kinview {

// Needs `keep` above zero, since a full heap's front is read; the selections here return early
// otherwise. With `keep` 2 and scores 5, 9, 7 offered, the first two fill the heap and set the
// threshold to 5; 7 then replaces 5 and the threshold becomes 7.
void BestRecords::offer(const ScoredPicture& candidate) {
    if (heap.size() < keep) {
        heap.push_back(candidate);
        std::push_heap(heap.begin(), heap.end(), picture_ranks_before);
    } else if (picture_ranks_before(candidate, heap.front())) {
        // Moves the worst record to the back, where the candidate overwrites it, so the heap never
        // grows past `keep`.
        std::pop_heap(heap.begin(), heap.end(), picture_ranks_before);
        heap.back() = candidate;
        std::push_heap(heap.begin(), heap.end(), picture_ranks_before);
    } else {
        return;
    }
    // Until the heap is full the threshold stays 0, as any score may still enter.
    if (heap.size() == keep) threshold = heap.front().match_sum;
}

// Under this comparator the sorted heap runs from best to worst. The records are moved out, so
// this is called once, after the last offer.
std::vector<ScoredPicture> BestRecords::take_sorted() {
    std::sort_heap(heap.begin(), heap.end(), picture_ranks_before);
    return std::move(heap);
}

namespace {

using Scored = ScoredPicture;

BestRecords best_records_for(std::span<const Picture> pictures, std::uint64_t top_n) {
    BestRecords best;
    // The minimum is taken in 64 bits before narrowing, so a huge `top_n` cannot wrap to a small
    // one. No pictures, or a `top_n` of 0, gives a `keep` of 0.
    best.keep = static_cast<std::size_t>(std::min<std::uint64_t>(top_n, pictures.size()));
    best.heap.reserve(best.keep);
    return best;
}

// The best `top_n` string-valued pictures not `excluded`, best first; scoring by code points
// when a hash or the reference is not ASCII.
template <class Excluded>
std::vector<Scored> select_scored(VectorLevel level, std::span<const Picture> pictures,
                                  std::string_view reference, std::uint64_t top_n, bool all_ascii,
                                  Excluded excluded) {
    BestRecords best = best_records_for(pictures, top_n);
    if (best.keep == 0) return {};
    // In ASCII text one byte is one code point, so equal bytes at equal offsets are the matching
    // positions; a single non-ASCII side breaks that.
    const bool bytes = all_ascii && is_ascii(reference);
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture) || excluded(picture)) continue;
        const std::uint64_t match_sum =
            bytes ? count_equal_bytes(level, reference.data(), picture.hash.data(),
                                      std::min(reference.size(), picture.hash.size()))
                  : count_matching_positions(reference, picture.hash);
        // Strictly below: a record that equals the threshold may still enter through a smaller ord
        // ID.
        if (match_sum < best.threshold) continue;
        best.offer({match_sum, &picture});
    }
    return best.take_sorted();
}

// The common case, every picture a candidate and every text ASCII, with the vector scan.
std::vector<Scored> select_scored_ascii(VectorLevel level, std::span<const Picture> pictures,
                                        std::string_view reference, std::uint64_t top_n,
                                        bool reference_padded) {
    BestRecords best = best_records_for(pictures, top_n);
    if (best.keep == 0) return {};
    TextBuffer copy;  // the scan reads whole blocks
    if (!reference_padded) copy = make_text_buffer(reference);
    scan_ascii_pictures(level, pictures, reference_padded ? reference : copy.view(), best);
    return best.take_sorted();
}

std::vector<MatchItem> to_match_items(const std::vector<Scored>& best) {
    std::vector<MatchItem> matches;
    matches.reserve(best.size());
    for (const Scored& scored : best) {
        matches.push_back({std::string(scored.picture->ord_id), scored.match_sum});
    }
    return matches;
}

// Above this many records a heap spends its time comparing the ord IDs of ties; ranking by
// score buckets does not.
constexpr std::uint64_t largest_heap_result = 4096;

// Scores all string-valued pictures before any cut, so its memory grows with the database and not
// with `top_n`.
std::vector<MatchItem> rank_all_by_buckets(VectorLevel level, std::span<const Picture> pictures,
                                           std::string_view reference, std::uint64_t top_n,
                                           bool all_ascii) {
    const bool bytes = all_ascii && is_ascii(reference);
    std::vector<RankedName> records;
    records.reserve(pictures.size());
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        const std::uint64_t match_sum =
            bytes ? count_equal_bytes(level, reference.data(), picture.hash.data(),
                                      std::min(reference.size(), picture.hash.size()))
                  : count_matching_positions(reference, picture.hash);
        records.push_back({match_sum, picture.ord_id});
    }
    // Clamped to the records gathered, which may be fewer than the pictures because those without
    // a string hash were skipped.
    const std::vector<RankedName> ranked = rank_records(
        records, static_cast<std::size_t>(std::min<std::uint64_t>(top_n, records.size())));
    std::vector<MatchItem> matches;
    matches.reserve(ranked.size());
    for (const RankedName& record : ranked)
        matches.push_back({std::string(record.name), record.match_sum});
    return matches;
}

}  // namespace

std::vector<MatchItem> select_top_matches(VectorLevel level, std::span<const Picture> pictures,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool all_ascii, bool reference_padded) {
    // Tests `top_n` as asked, before it is clamped: 4096 still takes the heap, while 5000 takes
    // the buckets even over ten pictures.
    if (top_n > largest_heap_result) {
        return rank_all_by_buckets(level, pictures, reference, top_n, all_ascii);
    }
    if (all_ascii && is_ascii(reference)) {
        return to_match_items(
            select_scored_ascii(level, pictures, reference, top_n, reference_padded));
    }
    return to_match_items(select_scored(level, pictures, reference, top_n, all_ascii,
                                        [](const Picture&) { return false; }));
}

std::vector<MatchItem> select_top_matches(VectorLevel level, PictureDatabase& database,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool reference_padded) {
    // Worth it while the result is small against the database; a few rounds cover the
    // repeats that real databases hold.
    constexpr std::uint64_t largest_lazy_result = 4096;
    constexpr int most_rounds = 4;
    if (!database.ord_id_fingerprints.empty() && top_n <= largest_lazy_result) {
        // Indexed by a picture's position in the database and kept across rounds, so an occurrence
        // once marked stays out of later selections.
        std::vector<bool> overridden(database.pictures.size());
        const Picture* const first = database.pictures.data();
        std::vector<std::size_t> selected;
        for (int round = 0; round < most_rounds; ++round) {
            // Nothing is excluded in the first round, which takes the vector scan.
            std::vector<Scored> best;
            // Later rounds must leave out marked pictures, which the vector scan has no parameter
            // for, so they take the filtered loop even for ASCII.
            if (round == 0 && database.is_ascii && is_ascii(reference)) {
                best = select_scored_ascii(level, database.pictures, reference, top_n,
                                           reference_padded);
            } else {
                best = select_scored(
                    level, database.pictures, reference, top_n, database.is_ascii,
                    [&](const Picture& picture) { return overridden[&picture - first]; });
            }
            selected.clear();
            for (const Scored& scored : best) {
                selected.push_back(static_cast<std::size_t>(scored.picture - first));
            }
            // When no selected occurrence is overridden the result is final, since whatever was
            // left out ranks lower anyway. With `top_n` 1, "a" scoring 9 and later 3, and "b"
            // scoring 5, the first round picks the 9 and marks it; the second picks "b" and
            // returns it.
            if (!mark_overridden(database, selected, overridden)) return to_match_items(best);
        }
    }
    // Reached when there are no fingerprints, the result is large, or the rounds ran out. Names
    // must be distinct before the overload over pictures is called, and `database.pictures` is
    // read afresh after this step.
    keep_last_occurrences(database);
    return select_top_matches(level, database.pictures, reference, top_n, database.is_ascii,
                              reference_padded);
}

}  // namespace kinview
