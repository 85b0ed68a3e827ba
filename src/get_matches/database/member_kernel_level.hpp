// The steps of the common member shape, the same for every vector level: finding the bytes that end
// a plain string, and counting the equal bytes of two ASCII texts.
//
// Contract: special_mask64 has a bit for each of the 64 bytes at `p` that is a '"', a '\\', a
// control byte or a byte above 0x7F; find_plain_end returns the first such byte at or after
// `p`: the end of a string that needs no decoding and no UTF-8 check, when that byte is the
// closing quote. The scan stops at the zero padding behind a text at the latest, so it may
// read up to 63 bytes past it. count_equal_prefix counts the equal bytes among the first
// `length` of `a` and `b`, reading whole blocks (masked), so both must be followed by
// padding. count_equal_short does the same for a reference of at most 64 bytes loaded once
// (load_short) and a hash of `length` bytes, over the first min(64, length) of them: the
// reference's zero padding equals no byte of a plain hash, so only the hash's end needs a
// mask. block_masks gives the quotes of the 64 bytes at `p` and, apart, the bytes that no plain
// string holds (backslash, control bytes, bytes above 0x7F); inside_strings(quotes) has bit k
// set when bytes 0 to k hold an odd number of quotes: with a string opening at the mask's
// first quote, the bytes inside strings, their opening quotes included and their closing ones
// not. The plain versions are what the levels' ones are tested against; each level's record is a
// file of its own (member_kernels_portable.hpp, _avx2, _avx512), gathered in member_kernels.hpp.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/processor_features.hpp"

namespace kinview {

static_assert(text_padding >= 64, "member kernels read whole 64-byte blocks past a text");

inline bool is_plain_string_byte(char c) {
    return c != '"' && c != '\\' && static_cast<signed char>(c) >= 0x20;
}

inline std::uint64_t special_mask64_plain(const char* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (!is_plain_string_byte(p[i])) mask |= std::uint64_t{1} << i;
    return mask;
}

inline const char* find_plain_end_plain(const char* p) {
    while (is_plain_string_byte(*p))
        ++p;
    return p;
}

// The quotes of a 64-byte block and its bytes that no plain string holds.
struct BlockMasks {
    std::uint64_t quotes;
    std::uint64_t unplain;
};

inline BlockMasks block_masks_plain(const char* p) {
    BlockMasks masks{0, 0};
    for (int i = 0; i < 64; ++i) {
        if (p[i] == '"') masks.quotes |= std::uint64_t{1} << i;
        if (p[i] == '\\' || static_cast<signed char>(p[i]) < 0x20) {
            masks.unplain |= std::uint64_t{1} << i;
        }
    }
    return masks;
}

inline std::uint64_t inside_strings_plain(std::uint64_t quotes) {
    std::uint64_t inside = 0;
    bool odd = false;
    for (int i = 0; i < 64; ++i) {
        odd ^= ((quotes >> i) & 1) != 0;
        if (odd) inside |= std::uint64_t{1} << i;
    }
    return inside;
}

inline std::uint64_t count_equal_prefix_plain(const char* a, const char* b, std::size_t length) {
    return count_equal_bytes_plain(a, b, length);
}

// The bits of a hash's first min(64, length) bytes.
[[gnu::always_inline]] inline std::uint64_t hash_bytes_mask(std::size_t length) {
    return length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
}

// One vector level's record of the member pass's steps: the member masks and scans above, and
// its level, which picks the readers of text members (TextMembersOf, database/text_member.hpp).
// The pass is written once against this record and runs one level's record for a whole pass.
template <class K>
concept MemberKernelLevel = requires(const char* p, std::size_t n, std::uint64_t mask,
                                     typename K::Unplain& seen, const typename K::Short& loaded) {
    // A constant, so that the level's text members (TextMembersOf) are chosen once.
    typename std::integral_constant<VectorLevel, K::level>;
    { K::lowest_bit(mask) } -> std::same_as<std::uint64_t>;
    { K::special_mask64(p) } -> std::same_as<std::uint64_t>;
    { K::find_plain_end(p) } -> std::same_as<const char*>;
    { K::block_masks(p) } -> std::same_as<BlockMasks>;
    K::start_unplain(seen, p);
    { K::any_unplain(seen) } -> std::same_as<bool>;
    { K::quote_mask64(p, seen) } -> std::same_as<std::uint64_t>;
    { K::inside_strings(mask) } -> std::same_as<std::uint64_t>;
    { K::count_equal_prefix(p, p, n) } -> std::same_as<std::uint64_t>;
    { K::load_short(p) } -> std::same_as<typename K::Short>;
    { K::count_equal_short(loaded, p, n) } -> std::same_as<std::uint64_t>;
};

}  // namespace kinview
