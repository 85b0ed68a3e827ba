// Both orders come from integer keys sorted by radix, not from comparisons of texts: the
// pictures' names lie scattered over the file, and a comparison sort reads each of them
// some twenty times, mostly from beyond the caches. Each name is read twice, in file order.
#include "get_matches/index/processing_order.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "get_matches/common/decimal.hpp"
#include "get_matches/common/failure.hpp"
#include "get_matches/common/large_memory.hpp"
#include "get_matches/database/match_list_json.hpp"

namespace kinview {

namespace {

struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
};

using KeyedList = std::vector<Keyed, LargeAllocator<Keyed>>;

constexpr unsigned digit_bits = 11;
constexpr std::size_t digit_values = std::size_t{1} << digit_bits;
constexpr unsigned digit_count = (64 + digit_bits - 1) / digit_bits;

// Sorts by key, stably: least significant digit first, skipping the digits that all keys
// share.
void radix_sort(KeyedList& items, KeyedList& other) {
    std::vector<std::array<std::uint32_t, digit_values>> counts(digit_count);
    for (const Keyed& item : items) {
        for (unsigned d = 0; d < digit_count; ++d)
            ++counts[d][(item.key >> (d * digit_bits)) & (digit_values - 1)];
    }
    other.resize(items.size());
    for (unsigned d = 0; d < digit_count; ++d) {
        auto& count = counts[d];
        if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t n = c;
            c = start;
            start += n;
        }
        for (const Keyed& item : items)
            other[count[(item.key >> (d * digit_bits)) & (digit_values - 1)]++] = item;
        items.swap(other);
    }
}

// The first eight bytes, the first one highest, zeros past the end: keys in the byte-wise
// order of the texts, equal only when the texts share eight bytes or one text is the other
// followed by NUL bytes.
std::uint64_t prefix_key(std::string_view text) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
    std::uint64_t key = 0;
    for (unsigned char b : bytes)
        key = key << 8 | b;
    return key;
}

[[noreturn]] void fail_not_a_number(std::string_view ord_id) {
    std::string quoted;
    append_json_string(quoted, ord_id);
    fail("Ord ID is not a number", quoted);
}

// Every name's index, in ascending byte-wise order of the names.
template <class NameOf>
KeyedList sorted_by_name(std::size_t n, NameOf name_of) {
    KeyedList by_name(n);
    for (std::uint32_t i = 0; i < n; ++i)
        by_name[i] = {prefix_key(name_of(i)), i};
    KeyedList scratch;
    radix_sort(by_name, scratch);
    // Names that share their first eight bytes are ordered by the rest.
    for (std::size_t first = 0; first < n;) {
        std::size_t end = first + 1;
        while (end < n && by_name[end].key == by_name[first].key)
            ++end;
        if (end - first > 1) {
            std::sort(by_name.begin() + first, by_name.begin() + end,
                      [&](const Keyed& a, const Keyed& b) {
                          return name_of(a.index) < name_of(b.index);
                      });
        }
        first = end;
    }
    return by_name;
}

// The processing order from items keyed by number, in byte-wise order of their names.
std::vector<std::uint32_t> by_number(KeyedList& by_name) {
    const std::size_t n = by_name.size();
    // Stable and ascending, so equal numbers stand in byte-wise order; reversed, both run
    // highest first.
    KeyedList scratch;
    radix_sort(by_name, scratch);
    scratch = {};
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = by_name[n - 1 - i].index;
    return order;
}

}  // namespace

std::optional<std::uint64_t> ord_id_number(std::string_view ord_id) {
    const DecimalNumber number = parse_decimal(ord_id);
    if (number.fault != DecimalFault::none) return std::nullopt;
    return number.value;
}

NameOrder order_names(const NameTable& names) {
    const std::size_t n = names.count;
    const auto name_of = [&](std::uint32_t i) { return names.name(i); };
    KeyedList by_name = sorted_by_name(n, name_of);
    NameOrder result;
    result.candidates.resize(n);
    for (std::size_t c = 0; c < n; ++c)
        result.candidates[c] = by_name[c].index;
    if (n < 2) {
        result.order.assign(n, 0);
        return result;
    }
    // Each name's place in byte-wise order, written scattered, so that the names are read
    // and their numbers placed in file order: scattered writes do not wait for memory as
    // scattered reads would.
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> place(n);
    for (std::uint32_t c = 0; c < n; ++c)
        place[by_name[c].index] = c;
    std::size_t first_not_a_number = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const DecimalNumber number = parse_decimal(name_of(i));
        const std::uint32_t c = place[i];
        if (number.fault != DecimalFault::none) {
            first_not_a_number = std::min<std::size_t>(first_not_a_number, c);
        }
        by_name[c] = {number.value, c};
    }
    if (first_not_a_number < n) fail_not_a_number(name_of(result.candidates[first_not_a_number]));
    place = {};
    result.order = by_number(by_name);
    return result;
}

std::vector<std::uint32_t> order_entries(PictureList& entries) {
    const std::size_t n = entries.size();
    KeyedList by_name =
        sorted_by_name(n, [&](std::uint32_t i) { return std::string_view(entries[i].ord_id); });
    if (n < 2) return std::vector<std::uint32_t>(n, 0);
    // Numbers are read in file order, before the entries move.
    std::vector<std::uint64_t> numbers(n);
    bool all_numbers = true;
    for (std::size_t j = 0; j < n; ++j) {
        const DecimalNumber number = parse_decimal(entries[j].ord_id);
        all_numbers = all_numbers && number.fault == DecimalFault::none;
        numbers[j] = number.value;
    }
    // From here on a key is the number of the entry that the item places; the entries move
    // into place cycle by cycle, each item's index becoming its own place once it is filled.
    // (Gathering them into a new list instead is faster, 1.2 s less at ten million pictures,
    // but holds the entries twice, which would be the run's peak.)
    for (Keyed& item : by_name)
        item.key = numbers[item.index];
    numbers = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        if (by_name[i].index == i) continue;
        const Picture first = entries[i];
        std::uint32_t j = i;
        while (by_name[j].index != i) {
            const std::uint32_t from = by_name[j].index;
            entries[j] = entries[from];
            by_name[j].index = j;
            j = from;
        }
        entries[j] = first;
        by_name[j].index = j;
    }
    if (!all_numbers) {
        for (const Picture& entry : entries) {
            if (!ord_id_number(entry.ord_id)) fail_not_a_number(entry.ord_id);
        }
    }
    return by_number(by_name);
}

}  // namespace kinview
