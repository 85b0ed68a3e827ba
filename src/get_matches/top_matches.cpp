#include "get_matches/top_matches.hpp"

#include <algorithm>

#include "get_matches/matching_positions.hpp"
#include "get_matches/selection_scan.hpp"
#include "get_matches/utf8.hpp"

namespace kinview {

namespace {

using Scored = ScoredPicture;

std::size_t records_to_keep(std::span<const Picture> pictures, std::uint64_t top_n) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(top_n, pictures.size()));
}

// The best `top_n` string-valued pictures not `excluded`, best first; scoring by code points
// when a hash or the reference is not ASCII.
template <class Excluded>
std::vector<Scored> select_scored(std::span<const Picture> pictures, std::string_view reference,
                                  std::uint64_t top_n, bool all_ascii, Excluded excluded) {
    BestRecords best{records_to_keep(pictures, top_n), {}, 0};
    if (best.keep == 0) return {};
    best.heap.reserve(best.keep);
    const bool bytes = all_ascii && is_ascii(reference);
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture) || excluded(picture)) continue;
        const std::uint64_t match_sum =
            bytes ? count_equal_bytes(reference.data(), picture.hash.data(),
                                      std::min(reference.size(), picture.hash.size()))
                  : count_matching_positions(reference, picture.hash);
        if (match_sum < best.threshold) continue;
        best.offer({match_sum, &picture});
    }
    return best.take_sorted();
}

// The common case, every picture a candidate and every text ASCII, with the vector kernel.
std::vector<Scored> select_scored_ascii(std::span<const Picture> pictures,
                                        std::string_view reference, std::uint64_t top_n) {
    BestRecords best{records_to_keep(pictures, top_n), {}, 0};
    if (best.keep == 0) return {};
    best.heap.reserve(best.keep);
    const TextBuffer padded = make_text_buffer(reference);  // the kernel reads whole blocks
    scan_ascii_pictures(pictures, padded.view(), best);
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

// Marks each selected occurrence that a later occurrence of the same name overrides, in one
// pass over the name hashes. Returns whether any was marked.
bool mark_overridden(const PictureDatabase& database, const std::vector<Scored>& best,
                     std::vector<bool>& overridden) {
    const Picture* const first = database.pictures.data();
    // The selected records' hashes, in a table small enough to stay in the first-level cache.
    std::size_t slots = 16;
    while (slots < best.size() * 4)
        slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);  // position in `best` + 1; 0 is empty
    auto slot_of = [&](std::uint32_t hash) { return (hash * 0x9E3779B1u) & (slots - 1); };
    for (std::size_t k = 0; k < best.size(); ++k) {
        std::size_t slot = slot_of(database.name_hashes[best[k].picture - first]);
        while (table[slot] != 0)
            slot = (slot + 1) & (slots - 1);
        table[slot] = static_cast<std::uint32_t>(k + 1);
    }
    bool any = false;
    const std::size_t count = database.name_hashes.size();
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t hash = database.name_hashes[j];
        for (std::size_t slot = slot_of(hash); table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
            const Scored& selected = best[table[slot] - 1];
            const auto index = static_cast<std::size_t>(selected.picture - first);
            if (j > index && database.name_hashes[index] == hash &&
                database.pictures[j].ord_id == selected.picture->ord_id && !overridden[index]) {
                overridden[index] = true;
                any = true;
            }
        }
    }
    return any;
}

}  // namespace

std::vector<MatchItem> select_top_matches(std::span<const Picture> pictures,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool all_ascii) {
    if (all_ascii && is_ascii(reference)) {
        return to_match_items(select_scored_ascii(pictures, reference, top_n));
    }
    return to_match_items(
        select_scored(pictures, reference, top_n, all_ascii, [](const Picture&) { return false; }));
}

std::vector<MatchItem> select_top_matches(PictureDatabase& database, std::string_view reference,
                                          std::uint64_t top_n) {
    // Worth it while the result is small against the database; a few rounds cover the
    // repeats that real databases hold.
    constexpr std::uint64_t largest_lazy_result = 4096;
    constexpr int most_rounds = 4;
    if (!database.name_hashes.empty() && top_n <= largest_lazy_result) {
        std::vector<bool> overridden(database.pictures.size());
        const Picture* const first = database.pictures.data();
        for (int round = 0; round < most_rounds; ++round) {
            // Nothing is excluded in the first round, which takes the vector kernel.
            std::vector<Scored> best;
            if (round == 0 && database.is_ascii && is_ascii(reference)) {
                best = select_scored_ascii(database.pictures, reference, top_n);
            } else {
                best = select_scored(
                    database.pictures, reference, top_n, database.is_ascii,
                    [&](const Picture& picture) { return overridden[&picture - first]; });
            }
            if (!mark_overridden(database, best, overridden)) return to_match_items(best);
        }
    }
    keep_last_occurrences(database);
    return select_top_matches(database.pictures, reference, top_n, database.is_ascii);
}

}  // namespace kinview
