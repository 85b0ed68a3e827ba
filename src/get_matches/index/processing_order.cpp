// Both orders come from integer keys sorted by radix, not from comparisons of texts: the
// pictures' names lie scattered over the file, and a comparison sort reads each of them
// some twenty times, mostly from beyond the caches. Each name is read once (names held back
// to back, order_names) or twice (order_entries) in file order.
#include "get_matches/index/processing_order.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// 64-bit keys in an array of 32-bit words, two a key, read and written whole: a sort's list
// of keys becomes, in place, the list of positions it leaves.
struct KeyWords {
    std::uint32_t* words = nullptr;

    std::uint64_t get(std::size_t i) const {
        std::uint64_t key;
        std::memcpy(&key, words + 2 * i, sizeof key);
        return key;
    }
    void set(std::size_t i, std::uint64_t key) const {
        std::memcpy(words + 2 * i, &key, sizeof key);
    }
};

// The shift of the highest byte that `largest` (all keys' bits) has set.
unsigned top_shift(std::uint64_t largest) {
    const auto bits = static_cast<unsigned>(std::bit_width(largest));
    return bits > 8 ? (bits - 1) / 8 * 8 : 0;
}

// Sorts keys [first, first + n) in place, a byte at a time from the byte at `shift` down
// (American flag sort): no second list, unlike radix_sort, which the index run cannot
// afford beside its hashes.
void sort_keys(KeyWords keys, std::size_t first, std::size_t n, unsigned shift) {
    for (;;) {
        if (n <= 32) {
            for (std::size_t i = first + 1; i < first + n; ++i) {
                const std::uint64_t key = keys.get(i);
                std::size_t j = i;
                for (; j > first && keys.get(j - 1) > key; --j)
                    keys.set(j, keys.get(j - 1));
                keys.set(j, key);
            }
            return;
        }
        std::array<std::size_t, 256> count{};
        for (std::size_t i = first; i < first + n; ++i)
            ++count[(keys.get(i) >> shift) & 255];
        if (count[(keys.get(first) >> shift) & 255] == n) {
            if (shift == 0) return;
            shift -= 8;
            continue;
        }
        std::array<std::size_t, 256> next{};
        std::array<std::size_t, 256> end{};
        std::size_t at = first;
        for (unsigned d = 0; d < 256; ++d) {
            next[d] = at;
            at += count[d];
            end[d] = at;
        }
        // Each key goes straight to the next free place of its bucket; the key found there
        // moves on in turn.
        for (unsigned d = 0; d < 256; ++d) {
            while (next[d] < end[d]) {
                std::uint64_t key = keys.get(next[d]);
                for (unsigned t = (key >> shift) & 255; t != d; t = (key >> shift) & 255) {
                    // The fronts of the buckets move on unseen by the processor: what they
                    // reach next is fetched ahead.
                    __builtin_prefetch(keys.words + 2 * (next[t] + 16), 1);
                    const std::uint64_t displaced = keys.get(next[t]);
                    keys.set(next[t]++, key);
                    key = displaced;
                }
                keys.set(next[d]++, key);
            }
        }
        if (shift == 0) return;
        for (unsigned d = 0; d < 256; ++d) {
            if (count[d] > 1) sort_keys(keys, end[d] - count[d], count[d], shift - 8);
        }
        return;
    }
}

// Sorts keys [first, first + n) by their bits from `low` up to `end` (exclusive), stably, a
// byte at a time from the lowest, through two scratch lists; bytes that all keys share are
// skipped.
void sort_low_bits(KeyWords keys, std::size_t first, std::size_t n, unsigned low, unsigned end,
                   std::array<std::vector<std::uint64_t>, 2>& scratch) {
    scratch[0].resize(n);
    scratch[1].resize(n);
    std::uint64_t* from = scratch[0].data();
    for (std::size_t i = 0; i < n; ++i)
        from[i] = keys.get(first + i);
    std::uint64_t* to = scratch[1].data();
    for (unsigned shift = low; shift < end; shift += 8) {
        const std::uint64_t mask = (std::uint64_t{1} << std::min(8u, end - shift)) - 1;
        std::array<std::size_t, 256> count{};
        for (std::size_t i = 0; i < n; ++i)
            ++count[(from[i] >> shift) & mask];
        if (count[(from[0] >> shift) & mask] == n) continue;
        std::size_t at = 0;
        for (std::size_t& c : count)
            at += std::exchange(c, at);
        for (std::size_t i = 0; i < n; ++i)
            to[count[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    for (std::size_t i = 0; i < n; ++i)
        keys.set(first + i, from[i]);
}

// The names' keys in order of their bits above `index_bits`, equal ones in no particular
// order: the top twelve bits in place, then each run of keys that share them, which fits the
// caches, through a scratch list of its own size.
void sort_name_keys(KeyWords keys, std::size_t n, unsigned index_bits) {
    constexpr unsigned top_bits = 12;
    constexpr std::size_t buckets = std::size_t{1} << top_bits;
    constexpr unsigned shift = 64 - top_bits;
    std::vector<std::size_t> next(buckets);
    std::vector<std::size_t> end(buckets);
    for (std::size_t i = 0; i < n; ++i)
        ++end[keys.get(i) >> shift];
    std::size_t at = 0;
    for (std::size_t d = 0; d < buckets; ++d) {
        next[d] = at;
        at += end[d];
        end[d] = at;
    }
    for (std::size_t d = 0; d < buckets; ++d) {
        while (next[d] < end[d]) {
            std::uint64_t key = keys.get(next[d]);
            for (std::size_t t = key >> shift; t != d; t = key >> shift) {
                // The fronts of the buckets move on unseen by the processor: what they reach
                // next is fetched ahead.
                __builtin_prefetch(keys.words + 2 * (next[t] + 16), 1);
                const std::uint64_t displaced = keys.get(next[t]);
                keys.set(next[t]++, key);
                key = displaced;
            }
            keys.set(next[d]++, key);
        }
    }
    if (index_bits >= shift) return;
    std::array<std::vector<std::uint64_t>, 2> scratch;
    for (std::size_t d = 0; d < buckets; ++d) {
        const std::size_t count = d == 0 ? end[0] : end[d] - end[d - 1];
        const std::size_t first = end[d] - count;
        if (count < 2) continue;
        if (count <= (std::size_t{1} << 16)) {
            sort_low_bits(keys, first, count, index_bits, shift, scratch);
        } else {
            sort_keys(keys, first, count, shift - 8);
        }
    }
}

}  // namespace

std::optional<std::uint64_t> ord_id_number(std::string_view ord_id) {
    const DecimalNumber number = parse_decimal(ord_id);
    if (number.fault != DecimalFault::none) return std::nullopt;
    return number.value;
}

NameOrder order_names(const NameTable& names) {
    const std::size_t n = names.count;
    NameOrder result;
    result.count = n;
    // Room for the keys, two words a name; the list each sort leaves takes the first half.
    result.candidates = LargeArray<std::uint32_t>(2 * n);
    if (n < 2) {
        result.order = LargeArray<std::uint32_t>(n);
        if (n == 1) result.candidates.data[0] = result.order.data[0] = 0;
        return result;
    }
    const auto index_bits = static_cast<unsigned>(std::bit_width(n - 1));
    const std::uint64_t index_mask = (std::uint64_t{1} << index_bits) - 1;
    KeyWords keys{result.candidates.data};
    // A number's bytes ('+' and digits) are four bits each, zero past its end: as many of
    // its first bytes as fit above the index, in byte-wise order.
    const unsigned key_bytes = (64 - index_bits) / 4;
    const auto key_of = [&](std::string_view name) {
        std::uint64_t key = 0;
        const std::size_t bytes = std::min<std::size_t>(name.size(), key_bytes);
        for (std::size_t j = 0; j < bytes; ++j) {
            const std::uint64_t rank =
                name[j] == '+' ? 1 : static_cast<unsigned>(name[j] - '0') + 2;
            key |= rank << (60 - 4 * j);
        }
        return key;
    };
    // Every name must be a number; a run that stops for one that is not needs no sort. Plain
    // numbers (up to 19 digits, without a '+' or a leading zero), where a longer number is
    // the larger, are told apart on the way; only the others are read as numbers.
    std::optional<std::string_view> first_not_a_number;
    bool plain_numbers = true;
    std::array<std::size_t, 21> end{};  // plain numbers of each length
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view name = names.name(i);
        std::uint64_t key = 0;
        bool plain = !name.empty() && name.size() <= 19 && (name[0] != '0' || name.size() == 1);
        for (std::size_t j = 0; j < name.size(); ++j) {
            const auto digit = static_cast<std::uint8_t>(name[j] - '0');
            plain = plain && digit <= 9;
            if (j < key_bytes) key |= std::uint64_t{digit + 2u} << (60 - 4 * j);
        }
        if (!plain) {
            if (parse_decimal(name).fault != DecimalFault::none) {
                if (!first_not_a_number || name < *first_not_a_number) first_not_a_number = name;
                continue;
            }
            plain_numbers = false;
            key = key_of(name);
        }
        ++end[std::min<std::size_t>(name.size(), 20)];
        keys.set(i, key | i);
    }
    if (first_not_a_number) fail_not_a_number(*first_not_a_number);
    sort_name_keys(keys, n, index_bits);
    // Names that share the bytes of their keys are ordered by the rest.
    std::vector<std::uint32_t> run;
    for (std::size_t first = 0; first < n;) {
        std::size_t end = first + 1;
        while (end < n && (keys.get(end) & ~index_mask) == (keys.get(first) & ~index_mask))
            ++end;
        if (end - first > 1) {
            run.clear();
            for (std::size_t k = first; k < end; ++k)
                run.push_back(static_cast<std::uint32_t>(keys.get(k) & index_mask));
            std::sort(run.begin(), run.end(), [&](std::uint32_t a, std::uint32_t b) {
                return names.name(a) < names.name(b);
            });
            for (std::size_t k = first; k < end; ++k)
                keys.set(k, (keys.get(k) & ~index_mask) | run[k - first]);
        }
        first = end;
    }
    std::uint32_t* candidates = result.candidates.data;
    constexpr std::size_t fetch_ahead = 16;
    if (plain_numbers) {
        // Distinct numbers written plainly: in byte-wise order within each length, so the
        // processing order is the byte-wise order backwards, longest first. Each length's
        // places, the longest first, are filled from their end. A name's length is the count
        // of its key's bytes, unless it fills the key.
        std::size_t at = 0;
        for (std::size_t length = end.size(); length-- > 0;) {
            at += end[length];
            end[length] = at;
        }
        result.order = LargeArray<std::uint32_t>(n);
        std::uint32_t* order = result.order.data;
        for (std::size_t c = 0; c < n; ++c) {
            const std::uint64_t key = keys.get(c);
            const auto i = static_cast<std::uint32_t>(key & index_mask);
            candidates[c] = i;
            std::uint64_t bytes = key & ~index_mask;
            bytes |= bytes >> 1;
            bytes |= bytes >> 2;
            std::size_t length = std::popcount(bytes & 0x1111111111111111u);
            if (length == key_bytes) {
                if (c + fetch_ahead < n)
                    __builtin_prefetch(names.starts + (keys.get(c + fetch_ahead) & index_mask));
                length = names.starts[i + 1] - names.starts[i];
            }
            order[--end[length]] = static_cast<std::uint32_t>(c);
        }
        result.candidates.release_past(n);
        return result;
    }
    for (std::size_t c = 0; c < n; ++c)
        candidates[c] = static_cast<std::uint32_t>(keys.get(c) & index_mask);
    result.candidates.release_past(n);

    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i)
        largest = std::max(largest, parse_decimal(names.name(i)).value);
    const auto value_bits = static_cast<unsigned>(std::bit_width(largest));
    if (value_bits + index_bits > 64) {
        // Numbers too large to share a key with a position.
        KeyedList by_name(n);
        for (std::uint32_t c = 0; c < n; ++c)
            by_name[c] = {parse_decimal(names.name(candidates[c])).value, c};
        const std::vector<std::uint32_t> order = by_number(by_name);
        result.order = LargeArray<std::uint32_t>(n);
        std::copy(order.begin(), order.end(), result.order.data);
        return result;
    }
    // Highest number first, equal ones in descending byte-wise order: an ascending sort of
    // the distance to the largest above the distance to the last position.
    result.order = LargeArray<std::uint32_t>(2 * n);
    keys = KeyWords{result.order.data};
    for (std::size_t c = 0; c < n; ++c) {
        // The names lie in file order, read here in byte-wise order: a start further ahead is
        // fetched first, then its name.
        if (c + 2 * fetch_ahead < n)
            __builtin_prefetch(names.starts + candidates[c + 2 * fetch_ahead]);
        if (c + fetch_ahead < n)
            __builtin_prefetch(names.text + names.starts[candidates[c + fetch_ahead]]);
        const std::uint64_t value = parse_decimal(names.name(candidates[c])).value;
        keys.set(c, (largest - value) << index_bits | (n - 1 - c));
    }
    sort_keys(keys, 0, n, top_shift(largest << index_bits | index_mask));
    std::uint32_t* order = result.order.data;
    for (std::size_t p = 0; p < n; ++p)
        order[p] = static_cast<std::uint32_t>(n - 1 - (keys.get(p) & index_mask));
    result.order.release_past(n);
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
