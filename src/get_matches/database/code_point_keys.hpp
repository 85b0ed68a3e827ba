// Code points as keys that come straight from their UTF-8 bytes.
//
// Contract: a code point's key is its UTF-8 encoding read as one little-endian 32-bit word,
// the bytes past the sequence zeroed. Two code points are equal exactly when their keys are,
// so the positions two hashes share are the equal keys at equal indexes, and a key costs one
// load and one mask instead of a decoding. count_equal_keys compares 8 (AVX2) or 16
// (AVX-512) keys at a time; the plain loop is what they are tested against. A word read at a
// sequence's start needs no mask of its own: masked to the length of the other side's sequence
// it equals that key exactly when the two sequences are equal, since sequences of different
// lengths differ in their lead bytes (count_masked_keys).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

// Which bytes of a word belong to the sequence whose lead byte has this high nibble.
// Continuation nibbles (8..B) never lead a well-formed sequence; they keep one byte.
inline constexpr std::uint32_t key_mask_by_lead[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,   0xFF,   0xFF,     0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// The key of the sequence at `p`; reads four bytes whatever the sequence's length.
inline std::uint32_t code_point_key_at(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word & key_mask_by_lead[static_cast<unsigned char>(*p) >> 4];
}

// The key of a code point (at most U+10FFFF, not a surrogate).
inline std::uint32_t code_point_key(std::uint32_t c) {
    if (c < 0x80) return c;
    if (c < 0x800) return (0xC0 | (c >> 6)) | ((0x80 | (c & 0x3F)) << 8);
    if (c < 0x10000) {
        return (0xE0 | (c >> 12)) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | ((0x80 | (c & 0x3F)) << 16);
    }
    return (0xF0 | (c >> 18)) | ((0x80 | ((c >> 12) & 0x3F)) << 8) |
           ((0x80 | ((c >> 6) & 0x3F)) << 16) | ((0x80 | (c & 0x3F)) << 24);
}

// The keys of well-formed UTF-8, replacing the contents of `out`; reads no byte past the text.
void text_keys(std::string_view text, std::vector<std::uint32_t>& out);

// Equal keys among the first `count` of `a` and `b`, with the kernel of `level`. Each kernel
// reads whole blocks of 16 keys, so both arrays must have room for `count` rounded up to 16.
std::uint64_t count_equal_keys(VectorLevel level, const std::uint32_t* a, const std::uint32_t* b,
                               std::size_t count);

inline constexpr std::size_t key_block = 16;

// Among the first `count` words of `words`, those that equal the key at the same index of
// `keys` once masked with `masks` there; the same room as for count_equal_keys.
std::uint64_t count_masked_keys(VectorLevel level, const std::uint32_t* words,
                                const std::uint32_t* keys, const std::uint32_t* masks,
                                std::size_t count);

std::uint64_t count_masked_keys_plain(const std::uint32_t* words, const std::uint32_t* keys,
                                      const std::uint32_t* masks, std::size_t count);

namespace code_point_keys_detail {

// All ones where the word at `i` on, masked, equals the key.
KINVIEW_TARGET_AVX2 inline __m256i equal_lanes(const std::uint32_t* words,
                                               const std::uint32_t* keys,
                                               const std::uint32_t* masks, std::size_t i) {
    const __m256i masked =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + i)));
    return _mm256_cmpeq_epi32(masked,
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + i)));
}

}  // namespace code_point_keys_detail

// Inline: a reader calls it once per hash.
KINVIEW_TARGET_AVX2 inline std::uint64_t count_masked_keys_avx2(const std::uint32_t* words,
                                                                const std::uint32_t* keys,
                                                                const std::uint32_t* masks,
                                                                std::size_t count) {
    // The equal lanes counted as -1 each, summed up once at the end. The first 64, which
    // most references have, without a loop.
    __m256i sums = _mm256_setzero_si256();
    __m256i more = _mm256_setzero_si256();
    std::size_t i = 0;
    if (count >= 64) {
        using code_point_keys_detail::equal_lanes;
        sums = _mm256_add_epi32(_mm256_add_epi32(equal_lanes(words, keys, masks, 0),
                                                 equal_lanes(words, keys, masks, 8)),
                                _mm256_add_epi32(equal_lanes(words, keys, masks, 16),
                                                 equal_lanes(words, keys, masks, 24)));
        more = _mm256_add_epi32(_mm256_add_epi32(equal_lanes(words, keys, masks, 32),
                                                 equal_lanes(words, keys, masks, 40)),
                                _mm256_add_epi32(equal_lanes(words, keys, masks, 48),
                                                 equal_lanes(words, keys, masks, 56)));
        sums = _mm256_sub_epi32(_mm256_setzero_si256(), sums);
        more = _mm256_sub_epi32(_mm256_setzero_si256(), more);
        i = 64;
    }
    for (; count - i >= 16; i += 16) {
        sums = _mm256_sub_epi32(sums, code_point_keys_detail::equal_lanes(words, keys, masks, i));
        more =
            _mm256_sub_epi32(more, code_point_keys_detail::equal_lanes(words, keys, masks, i + 8));
    }
    if (count - i >= 8) {
        sums = _mm256_sub_epi32(sums, code_point_keys_detail::equal_lanes(words, keys, masks, i));
        i += 8;
    }
    if (i < count) {
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)),
                                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        more = _mm256_sub_epi32(
            more,
            _mm256_and_si256(code_point_keys_detail::equal_lanes(words, keys, masks, i), inside));
    }
    sums = _mm256_add_epi32(sums, more);
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 1))));
}

std::uint64_t count_equal_keys_plain(const std::uint32_t* a, const std::uint32_t* b,
                                     std::size_t count);
std::uint64_t count_equal_keys_avx2(const std::uint32_t* a, const std::uint32_t* b,
                                    std::size_t count);
std::uint64_t count_equal_keys_avx512(const std::uint32_t* a, const std::uint32_t* b,
                                      std::size_t count);

}  // namespace kinview
