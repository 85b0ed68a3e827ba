#include "get_matches/query/score_buckets.hpp"

#include <algorithm>

namespace kinview {

namespace {

// The first 8 bytes of a name, zero-filled, as a big-endian number: when two keys differ
// they order the names as a byte-wise comparison would.
std::uint64_t name_key(std::string_view name) {
    std::uint64_t key = 0;
    const std::size_t length = std::min<std::size_t>(name.size(), 8);
    for (std::size_t i = 0; i < length; ++i) {
        key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
    }
    return key;
}

struct Keyed {
    std::uint64_t key;
    std::size_t index;
};

// Least significant byte first, one counting pass per byte in which the keys differ.
void radix_sort_keys(std::vector<Keyed>::iterator first, std::vector<Keyed>::iterator last,
                     std::vector<Keyed>& spare) {
    const auto size = static_cast<std::size_t>(last - first);
    std::size_t counts[8][256] = {};
    for (auto it = first; it != last; ++it) {
        for (int byte = 0; byte < 8; ++byte)
            ++counts[byte][(it->key >> (8 * byte)) & 0xFF];
    }
    spare.resize(size);
    Keyed* from = &*first;
    Keyed* to = spare.data();
    for (int byte = 0; byte < 8; ++byte) {
        std::size_t* count = counts[byte];
        if (count[(from->key >> (8 * byte)) & 0xFF] == size) continue;  // all alike
        std::size_t offset = 0;
        for (int value = 0; value < 256; ++value) {
            const std::size_t here = count[value];
            count[value] = offset;
            offset += here;
        }
        for (std::size_t i = 0; i < size; ++i)
            to[count[(from[i].key >> (8 * byte)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != &*first) std::copy(from, from + size, first);
}

// Sorts the bucket [first, last) by name; only its first `wanted` need to be in order.
void sort_by_name(const std::vector<RankedName>& records, std::vector<Keyed>::iterator first,
                  std::vector<Keyed>::iterator last, std::size_t wanted,
                  std::vector<Keyed>& spare) {
    auto before = [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return records[a.index].name < records[b.index].name;
    };
    const auto size = static_cast<std::size_t>(last - first);
    if (wanted < size / 8 || size < 512) {
        const auto middle = first + static_cast<std::ptrdiff_t>(std::min(wanted, size));
        std::partial_sort(first, middle, last, before);
        return;
    }
    radix_sort_keys(first, last, spare);
    // Names that share their first 8 bytes are next to each other now; order them in full.
    for (auto run = first; run != last;) {
        auto run_end = run + 1;
        while (run_end != last && run_end->key == run->key)
            ++run_end;
        if (run_end - run > 1) std::sort(run, run_end, before);
        run = run_end;
    }
}

}  // namespace

std::vector<RankedName> rank_records(const std::vector<RankedName>& records, std::size_t count) {
    count = std::min(count, records.size());
    std::vector<RankedName> ranked;
    if (count == 0) return ranked;
    ranked.reserve(count);
    std::uint64_t highest = 0;
    for (const RankedName& record : records)
        highest = std::max(highest, record.match_sum);
    // Scores far above the number of records (a huge reference) would make the buckets
    // mostly empty: a plain sort serves then.
    if (highest > records.size() * 4 + 1024) {
        std::vector<RankedName> sorted = records;
        std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count),
                          sorted.end(), name_ranks_before);
        sorted.resize(count);
        return sorted;
    }
    std::vector<std::size_t> per_score(static_cast<std::size_t>(highest) + 1);
    for (const RankedName& record : records)
        ++per_score[static_cast<std::size_t>(record.match_sum)];
    // The lowest score that reaches the result, and how many of its records do.
    std::size_t above = 0;
    std::size_t cut = per_score.size();
    while (cut-- > 0) {
        if (above + per_score[cut] >= count) break;
        above += per_score[cut];
    }
    // Buckets from the highest score down to the cut, each laid out contiguously.
    std::vector<std::size_t> start(per_score.size() + 1);
    std::size_t placed = 0;
    for (std::size_t score = per_score.size(); score-- > cut;) {
        start[score] = placed;
        placed += per_score[score];
    }
    std::vector<Keyed> order(placed);
    std::vector<std::size_t> next(start.begin(), start.end());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto score = static_cast<std::size_t>(records[i].match_sum);
        if (score < cut) continue;
        order[next[score]++] = {name_key(records[i].name), i};
    }
    std::vector<Keyed> spare;
    for (std::size_t score = per_score.size(); score-- > cut;) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(start[score]);
        const auto last = first + static_cast<std::ptrdiff_t>(per_score[score]);
        const std::size_t wanted = score == cut ? count - above : per_score[score];
        sort_by_name(records, first, last, wanted, spare);
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(wanted); ++it)
            ranked.push_back(records[it->index]);
    }
    return ranked;
}

}  // namespace kinview
