#include "get_matches/query/score_buckets.hpp"

namespace kinview {

namespace score_buckets_detail {

// One counting pass per byte in which the keys differ.
void radix_sort_keys(NameKey* first, NameKey* last, NameKeys& spare) {
    const auto size = static_cast<std::size_t>(last - first);
    std::size_t counts[8][256] = {};
    for (const NameKey* it = first; it != last; ++it) {
        for (int byte = 0; byte < 8; ++byte)
            ++counts[byte][(it->key >> (8 * byte)) & 0xFF];
    }
    if (spare.size() < size) spare.resize(size);
    NameKey* from = first;
    NameKey* to = spare.data();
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
    if (from != first) std::copy(from, from + size, first);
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
    if (records.size() > std::numeric_limits<std::uint32_t>::max()) {
        // Beyond what the keys index.
        ranked = records;
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                          ranked.end(), name_ranks_before);
        ranked.resize(count);
        return ranked;
    }
    const RankedOrder order = rank_order(NameList{records}, count);
    ranked.reserve(order.order.size());
    for (const NameKey& key : order.order)
        ranked.push_back(records[key.index]);
    return ranked;
}

}  // namespace kinview
