#include "get_matches/top_matches.hpp"

#include <algorithm>

#include "get_matches/matching_positions.hpp"
#include "get_matches/utf8.hpp"

namespace kinview {

namespace {

struct Scored {
    std::uint64_t match_sum;
    const Picture* picture;
};

// True when `a` ranks before `b`.
bool ranks_before(const Scored& a, const Scored& b) {
    if (a.match_sum != b.match_sum) return a.match_sum > b.match_sum;
    return a.picture->ord_id < b.picture->ord_id;
}

// The best `top_n` string-valued pictures not `excluded`, best first.
template <class Score, class Excluded>
std::vector<Scored> select(std::span<const Picture> pictures, std::uint64_t top_n, Score score,
                           Excluded excluded) {
    const std::size_t keep =
        static_cast<std::size_t>(std::min<std::uint64_t>(top_n, pictures.size()));
    std::vector<Scored> best;
    if (keep == 0) return best;
    best.reserve(keep);
    // A heap whose front is the worst record kept so far; most pictures score below it and
    // are turned away after a single comparison.
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture) || excluded(picture)) continue;
        const Scored candidate{score(picture.hash), &picture};
        if (best.size() < keep) {
            best.push_back(candidate);
            std::push_heap(best.begin(), best.end(), ranks_before);
        } else if (candidate.match_sum >= best.front().match_sum &&
                   ranks_before(candidate, best.front())) {
            std::pop_heap(best.begin(), best.end(), ranks_before);
            best.back() = candidate;
            std::push_heap(best.begin(), best.end(), ranks_before);
        }
    }
    std::sort_heap(best.begin(), best.end(), ranks_before);
    return best;
}

template <class Excluded>
std::vector<Scored> select_scored(std::span<const Picture> pictures, std::string_view reference,
                                  std::uint64_t top_n, bool all_ascii, Excluded excluded) {
    if (all_ascii && is_ascii(reference)) {
        return select(
            pictures, top_n,
            [&](std::string_view hash) {
                return count_equal_bytes(reference.data(), hash.data(),
                                         std::min(reference.size(), hash.size()));
            },
            excluded);
    }
    return select(
        pictures, top_n,
        [&](std::string_view hash) { return count_matching_positions(reference, hash); }, excluded);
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
            std::vector<Scored> best =
                round == 0 ? select_scored(database.pictures, reference, top_n, database.is_ascii,
                                           [](const Picture&) { return false; })
                           : select_scored(database.pictures, reference, top_n, database.is_ascii,
                                           [&](const Picture& picture) {
                                               return overridden[&picture - first];
                                           });
            if (!mark_overridden(database, best, overridden)) return to_match_items(best);
        }
    }
    keep_last_occurrences(database);
    return select_top_matches(database.pictures, reference, top_n, database.is_ascii);
}

}  // namespace kinview
