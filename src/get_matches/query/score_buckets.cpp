/*
 * Sorts a bucket of name keys by radix and turns a list of records into its best `count` in rank
 * order. rank_records hands its list through NameList to rank_order, whose larger buckets come
 * back here to radix_sort_keys. That counts the key bytes, then either packs each key into a
 * number of at most 32 bits and sorts those, or falls back to sort_by_bytes. Both ways leave the
 * result in the caller's range, and equal keys still have to be ordered by full name afterwards.
 */
#include "get_matches/query/score_buckets.hpp"

#include <bit>

namespace kinview {

namespace score_buckets_detail {

namespace {

// One counting pass per byte in which the keys differ, least significant first; `counts`
// holds 8 x 256 counts of the bytes.
void sort_by_bytes(NameKey* first, NameKey* last, NameKey* spare, std::uint32_t* counts) {
    const auto size = static_cast<std::size_t>(last - first);
    NameKey* from = first;
    NameKey* to = spare;
    for (int byte = 0; byte < 8; ++byte) {
        std::uint32_t* count = counts + 256 * byte;
        // The counts cover the whole bucket, so they hold whatever order earlier passes left, and
        // any one key can tell whether this byte varies.
        if (count[(from->key >> (8 * byte)) & 0xFF] == size) continue;  // all alike
        // Counts become start places: 3, 0, 2 turn into 0, 3, 3.
        std::uint32_t offset = 0;
        for (int value = 0; value < 256; ++value) {
            const std::uint32_t here = count[value];
            count[value] = offset;
            offset += here;
        }
        // Walking upwards keeps keys with the same byte in the order the lower bytes gave them,
        // which the whole sort rests on.
        for (std::size_t i = 0; i < size; ++i)
            to[count[(from[i].key >> (8 * byte)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // Passes that ran swapped the arrays, so after an odd number of them the sorted keys lie in
    // `spare`.
    if (from != first) std::copy(from, from + size, first);
}

}  // namespace

void radix_sort_keys(NameKey* first, NameKey* last, KeySortScratch& scratch) {
    const auto size = static_cast<std::size_t>(last - first);
    if (scratch.keys.size() < size) scratch.keys.resize(size);
    scratch.counts.assign(8 * 256, 0);
    std::uint32_t* const counts = scratch.counts.data();
    for (const NameKey* it = first; it != last; ++it) {
        for (int byte = 0; byte < 8; ++byte)
            ++counts[256 * byte + ((it->key >> (8 * byte)) & 0xFF)];
    }
    // Each byte's value as its rank among the values present, weighted by how many numbers
    // the lower bytes make: a number below `numbers` that orders as the keys do.
    std::uint32_t weighted[8][256];
    std::uint64_t numbers = 1;
    // Stops once the product passes 2^32, so `numbers` cannot overflow; the unfilled rows of
    // `weighted` are then never read.
    for (int byte = 0; byte < 8 && numbers <= std::uint64_t{1} << 32; ++byte) {
        std::uint32_t rank = 0;
        for (int value = 0; value < 256; ++value) {
            weighted[byte][value] = static_cast<std::uint32_t>(rank * numbers);
            if (counts[256 * byte + value] != 0) ++rank;
        }
        numbers *= rank;
    }
    // Exactly 2^32 still fits, as the largest number is then 2^32 - 1.
    if (numbers > std::uint64_t{1} << 32) {
        sort_by_bytes(first, last, scratch.keys.data(), counts);
        return;
    }
    // Sorted as the number above the key's place in [first, last), in digits of up to 13 bits,
    // fewer where the keys are too few to pay for counting that many values.
    const int bits = std::bit_width(numbers - 1);
    // For example, 100000 names of eight digits make 10^8 numbers, so 27 bits; `widest` is 17 - 5
    // = 12, which gives 3 passes of 9 bits.
    const int widest = std::clamp(static_cast<int>(std::bit_width(size)) - 5, 8, 13);
    const int passes = (bits + widest - 1) / widest;
    if (passes == 0) return;  // one key throughout
    const int digit = (bits + passes - 1) / passes;
    const std::uint64_t digit_mask = (std::uint64_t{1} << digit) - 1;
    if (scratch.dense.size() < 2 * size) scratch.dense.resize(2 * size);
    std::uint64_t* from = scratch.dense.data();
    std::uint64_t* to = from + size;
    const std::size_t radix = std::size_t{1} << digit;
    // This may move the block, so `counts` must not be used from here on; the ranks in `weighted`
    // have replaced it.
    scratch.counts.assign(static_cast<std::size_t>(passes) * radix, 0);
    std::uint32_t* const digit_counts = scratch.counts.data();
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t key = first[i].key;
        std::uint64_t number = 0;
        for (int byte = 0; byte < 8; ++byte)
            number += weighted[byte][(key >> (8 * byte)) & 0xFF];
        for (int pass = 0; pass < passes; ++pass)
            ++digit_counts[static_cast<std::size_t>(pass) * radix +
                           ((number >> (digit * pass)) & digit_mask)];
        // The low half carries the key's place through the passes, which look only at the bits
        // from 32 up.
        from[i] = number << 32 | i;
    }
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t* count = digit_counts + static_cast<std::size_t>(pass) * radix;
        const int shift = 32 + digit * pass;
        std::uint32_t offset = 0;
        for (std::size_t value = 0; value < radix; ++value) {
            const std::uint32_t here = count[value];
            count[value] = offset;
            offset += here;
        }
        for (std::size_t i = 0; i < size; ++i)
            to[count[(from[i] >> shift) & digit_mask]++] = from[i];
        std::swap(from, to);
    }
    NameKey* const sorted = scratch.keys.data();
    // The low half picks the key out of `first`, still in its original order, so the result is
    // gathered elsewhere before it is copied back.
    for (std::size_t i = 0; i < size; ++i)
        sorted[i] = first[static_cast<std::uint32_t>(from[i])];
    std::copy(sorted, sorted + size, first);
}

}  // namespace score_buckets_detail

namespace {

struct NameList {
    const std::vector<RankedName>& records;
    std::size_t size() const { return records.size(); }
    bool present(std::size_t) const { return true; }
    std::uint64_t match_sum(std::size_t i) const { return records[i].match_sum; }
    std::string_view name(std::size_t i) const { return records[i].name; }
};

}  // namespace

std::vector<RankedName> rank_records(const std::vector<RankedName>& records, std::size_t count) {
    count = std::min(count, records.size());
    std::vector<RankedName> ranked;
    if (count == 0) return ranked;
    // A key's index has 32 bits, so a longer list is copied and its records are sorted themselves.
    if (records.size() > std::numeric_limits<std::uint32_t>::max()) {
        // Beyond what the keys index.
        ranked = records;
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                          ranked.end(), name_ranks_before);
        ranked.resize(count);
        return ranked;
    }
    // The order refers to records by index, so `records` must stay unchanged until they are copied
    // out below.
    const RankedOrder order = rank_order(NameList{records}, count);
    ranked.reserve(order.order.size());
    for (const NameKey& key : order.order)
        ranked.push_back(records[key.index]);
    return ranked;
}

}  // namespace kinview
