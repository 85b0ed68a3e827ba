// Ranking many records at once: bucketed by score, sorted by name only where the result
// reaches.
//
// Contract: rank_order gives the first `count` present records (all of them when `count` is
// larger) in rank order: match_sum highest first, ties by ascending byte-wise name. Names
// must be distinct. Scores are small integers (bounded by the reference's length), so the
// records are placed by a counting pass over the scores and only the buckets that reach the
// result have their names sorted; a name is compared by its first 8 bytes as one number
// first, and in full only when those agree. The order holds compact keys, not the records:
// a name of up to 8 bytes is held by its key whole, so a result of short names is written
// without going back to them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/ranks_before.hpp"

namespace kinview {

struct RankedName {
    std::uint64_t match_sum = 0;
    std::string_view name;
};

inline bool name_ranks_before(const RankedName& a, const RankedName& b) {
    return ranks_before(a.match_sum, a.name, b.match_sum, b.name);
}

// A record as it is sorted: the first 8 bytes of its name, zero-filled, as a big-endian
// number (when two keys differ they order the names as a byte-wise comparison would), the
// name's length (saturated) and the record's index.
struct NameKey {
    std::uint64_t key;
    std::uint32_t index;
    std::uint32_t size;
};

// Names up to this long are held by their key whole.
constexpr std::size_t whole_key_name = 8;

inline std::uint64_t name_key(std::string_view name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    if (name.size() >= 8) {
        return std::uint64_t{bytes[0]} << 56 | std::uint64_t{bytes[1]} << 48 |
               std::uint64_t{bytes[2]} << 40 | std::uint64_t{bytes[3]} << 32 |
               std::uint64_t{bytes[4]} << 24 | std::uint64_t{bytes[5]} << 16 |
               std::uint64_t{bytes[6]} << 8 | std::uint64_t{bytes[7]};
    }
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        key |= std::uint64_t{bytes[i]} << (56 - 8 * i);
    return key;
}

inline NameKey make_name_key(std::string_view name, std::size_t index) {
    constexpr std::size_t saturated = std::numeric_limits<std::uint32_t>::max();
    return {name_key(name), static_cast<std::uint32_t>(index),
            static_cast<std::uint32_t>(std::min(name.size(), saturated))};
}

// The key of record `i`: from records.name_key(i) where the records offer a quicker way to it.
template <class Records>
NameKey record_key(const Records& records, std::size_t i) {
    if constexpr (requires { records.name_key(i); }) {
        return records.name_key(i);
    } else {
        return make_name_key(records.name(i), i);
    }
}

// The records of one score lie at [the previous run's end, end) of the order.
struct ScoreRun {
    std::uint64_t match_sum;
    std::size_t end;
};

using NameKeys = std::vector<NameKey, LargeAllocator<NameKey>>;

struct RankedOrder {
    NameKeys order;              // best first
    std::vector<ScoreRun> runs;  // highest score first, none empty
};

namespace score_buckets_detail {

// Room that radix_sort_keys reuses from one bucket to the next.
struct KeySortScratch {
    NameKeys keys;
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> dense;
    std::vector<std::uint32_t> counts;  // a bucket holds fewer than 2^32 records
};

// Sorts by key. Names drawn from a few bytes (digits, say) take few of the values a byte
// can hold: each byte of the key is then replaced by its rank among the values that occur
// there, and the ranks make one number far shorter than the key, sorted in fewer passes.
void radix_sort_keys(NameKey* first, NameKey* last, KeySortScratch& scratch);

// Whether sort_by_name sorts a bucket of `size` by radix, needing scratch for that many.
inline bool sorts_by_radix(std::size_t size, std::size_t wanted) {
    return wanted >= size / 8 && size >= 512;
}

// Sorts the bucket [first, last) by name; only its first `wanted` need to be in order.
template <class Before>
void sort_by_name(NameKey* first, NameKey* last, std::size_t wanted, KeySortScratch& spare,
                  Before before) {
    const auto size = static_cast<std::size_t>(last - first);
    if (!sorts_by_radix(size, wanted)) {
        std::partial_sort(first, first + std::min(wanted, size), last, before);
        return;
    }
    radix_sort_keys(first, last, spare);
    // Names that share their first 8 bytes are next to each other now; order them in full.
    for (NameKey* run = first; run != last;) {
        NameKey* run_end = run + 1;
        while (run_end != last && run_end->key == run->key)
            ++run_end;
        if (run_end - run > 1) std::sort(run, run_end, before);
        run = run_end;
    }
}

}  // namespace score_buckets_detail

// Over `records.size()` records (fewer than 2^32), each `records.present(i)` or not, with its
// `records.match_sum(i)` and `records.name(i)`. `room`: a block whose pages are already in
// use, which the order takes over instead of new ones when it is large enough.
template <class Records>
RankedOrder rank_order(const Records& records, std::size_t count, NameKeys room = {}) {
    RankedOrder ranked;
    const std::size_t size = records.size();
    // Scores are counted in the same pass, up to a bound that a second pass lifts if needed.
    // Neighbours often share a score, and a count that waits for the one before it is slow:
    // the records are counted into four tables in turn, added up afterwards.
    constexpr std::uint64_t counted_scores = std::uint64_t{1} << 16;
    std::vector<std::size_t> quarters[4];
    std::size_t present = 0;
    std::uint64_t highest = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!records.present(i)) continue;
        std::vector<std::size_t>& counts = quarters[present & 3];
        ++present;
        const std::uint64_t match_sum = records.match_sum(i);
        highest = std::max(highest, match_sum);
        if (match_sum < counted_scores) {
            const auto score = static_cast<std::size_t>(match_sum);
            if (score >= counts.size()) counts.resize(score + 1);
            ++counts[score];
        }
    }
    std::vector<std::size_t> per_score;
    for (const std::vector<std::size_t>& counts : quarters) {
        if (counts.size() > per_score.size()) per_score.resize(counts.size());
        for (std::size_t score = 0; score < counts.size(); ++score)
            per_score[score] += counts[score];
    }
    count = std::min(count, present);
    if (count == 0) return ranked;
    auto before = [&](const NameKey& a, const NameKey& b) {
        if (a.key != b.key) return a.key < b.key;
        return records.name(a.index) < records.name(b.index);
    };
    auto add_run = [&](std::uint64_t match_sum) {
        if (!ranked.runs.empty() && ranked.runs.back().match_sum == match_sum) {
            ranked.runs.back().end = ranked.order.size();
        } else {
            ranked.runs.push_back({match_sum, ranked.order.size()});
        }
    };
    // Scores far above the number of records (a huge reference) would make the buckets
    // mostly empty: a plain sort serves then.
    if (highest > present * 4 + 1024) {
        std::vector<std::pair<std::uint64_t, NameKey>> all;
        all.reserve(present);
        for (std::size_t i = 0; i < size; ++i) {
            if (records.present(i)) all.push_back({records.match_sum(i), record_key(records, i)});
        }
        std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(),
                          [&](const auto& a, const auto& b) {
                              return ranks_before(a.first, b.first,
                                                  [&] { return before(a.second, b.second); });
                          });
        ranked.order.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            ranked.order.push_back(all[i].second);
            add_run(all[i].first);
        }
        return ranked;
    }
    if (highest >= counted_scores) {
        per_score.assign(static_cast<std::size_t>(highest) + 1, 0);
        for (std::size_t i = 0; i < size; ++i) {
            if (records.present(i)) ++per_score[static_cast<std::size_t>(records.match_sum(i))];
        }
    }
    // The lowest score that reaches the result, and how many of its records do.
    std::size_t above = 0;
    std::size_t cut = per_score.size();
    while (cut-- > 0) {
        if (above + per_score[cut] >= count) break;
        above += per_score[cut];
    }
    // Buckets from the highest score down to the cut, each laid out contiguously.
    std::vector<std::size_t> next(per_score.size());
    std::size_t placed = 0;
    for (std::size_t score = per_score.size(); score-- > cut;) {
        next[score] = placed;
        placed += per_score[score];
    }
    if (room.capacity() >= placed) ranked.order = std::move(room);
    room = {};
    ranked.order.resize(placed);
    NameKey* const order = ranked.order.data();
    for (std::size_t i = 0; i < size; ++i) {
        if (!records.present(i)) continue;
        const auto score = static_cast<std::size_t>(records.match_sum(i));
        if (score < cut) continue;
        order[next[score]++] = record_key(records, i);
    }
    // The scratch is sized once, for the largest bucket sorted by radix.
    score_buckets_detail::KeySortScratch spare;
    std::size_t largest = 0;
    for (std::size_t score = per_score.size(); score-- > cut;) {
        const std::size_t wanted = score == cut ? count - above : per_score[score];
        if (score_buckets_detail::sorts_by_radix(per_score[score], wanted)) {
            largest = std::max(largest, per_score[score]);
        }
    }
    spare.keys.reserve(largest);
    spare.dense.reserve(2 * largest);
    std::size_t start = 0;
    for (std::size_t score = per_score.size(); score-- > cut;) {
        if (per_score[score] == 0) continue;
        const std::size_t wanted = score == cut ? count - above : per_score[score];
        score_buckets_detail::sort_by_name(order + start, order + start + per_score[score], wanted,
                                           spare, before);
        start += per_score[score];
        ranked.runs.push_back({score, start - per_score[score] + wanted});
    }
    ranked.order.resize(count);
    return ranked;
}

// The same over a list of records, as records.
std::vector<RankedName> rank_records(const std::vector<RankedName>& records, std::size_t count);

}  // namespace kinview
