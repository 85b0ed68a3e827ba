/*
 * Turns UTF-8 text into one 32-bit key per character, and counts the positions at which two key
 * arrays agree, either directly or after masking one side. Each count has a plain loop that
 * defines the result and vector forms that must return the same number. The dispatchers at the end
 * pick one by the level passed in, which the processor has to support. The vector forms load whole
 * blocks even at the tail, so their arrays must be readable past `count`, up to the next full
 * block.
 */
#include "get_matches/query/code_point_keys.hpp"

#include <immintrin.h>

namespace kinview {

// A key holds the character's UTF-8 bytes, the first in the lowest byte: C3 A9 becomes 0xA9C3. In
// valid UTF-8 different characters get different keys, so comparing keys compares characters.
// Earlier contents of `out` are discarded.
void text_keys(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length. A stray continuation byte (0x80 to 0xBF) counts
        // as one character, so the loop advances on any input.
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t key = 0;
        // The second condition keeps a sequence cut off by the end of the text from reading beyond
        // it; its key holds just the bytes present.
        for (std::size_t k = 0; k < length && i + k < text.size(); ++k)
            key |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
        out.push_back(key);
        i += length;
    }
}

std::uint64_t count_equal_keys_plain(const std::uint32_t* a, const std::uint32_t* b,
                                     std::size_t count) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < count; ++i)
        equal += a[i] == b[i] ? 1 : 0;
    return equal;
}

KINVIEW_TARGET_AVX2 std::uint64_t count_equal_keys_avx2(const std::uint32_t* a,
                                                        const std::uint32_t* b, std::size_t count) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < count; i += 8) {
        const __m256i same =
            _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same)));
        // In the last block the lanes past `count` hold unrelated words that may be equal by
        // chance. With count 11, the block at 8 has 3 valid lanes and the mask keeps bits 0 to 2.
        if (count - i < 8) mask &= (1u << (count - i)) - 1u;
        equal += static_cast<std::uint64_t>(_mm_popcnt_u32(mask));
    }
    return equal;
}

KINVIEW_TARGET_AVX512 std::uint64_t count_equal_keys_avx512(const std::uint32_t* a,
                                                            const std::uint32_t* b,
                                                            std::size_t count) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < count; i += 16) {
        unsigned mask =
            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i));
        // The test also keeps the shift below 16; a shift by 32 or more would be undefined.
        if (count - i < 16) mask &= (1u << (count - i)) - 1u;
        equal += static_cast<std::uint64_t>(_mm_popcnt_u32(mask));
    }
    return equal;
}

// Only the word is masked, so a key with a bit outside its mask never matches. Word 0x6261A9C3
// under mask 0xFFFF equals key 0xA9C3.
std::uint64_t count_masked_keys_plain(const std::uint32_t* words, const std::uint32_t* keys,
                                      const std::uint32_t* masks, std::size_t count) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < count; ++i)
        equal += (words[i] & masks[i]) == keys[i] ? 1 : 0;
    return equal;
}

namespace {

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

}  // namespace

KINVIEW_TARGET_AVX2 std::uint64_t count_masked_keys_avx2(const std::uint32_t* words,
                                                         const std::uint32_t* keys,
                                                         const std::uint32_t* masks,
                                                         std::size_t count) {
    // The equal lanes counted as -1 each, summed up once at the end.
    __m256i sums = _mm256_setzero_si256();
    // A second accumulator lets the two additions of a round proceed independently. Lanes and the
    // final total are 32 bits and read as signed, so the matches must number fewer than 2^31.
    __m256i more = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; count - i >= 16; i += 16) {
        sums = _mm256_sub_epi32(sums, equal_lanes(words, keys, masks, i));
        more = _mm256_sub_epi32(more, equal_lanes(words, keys, masks, i + 8));
    }
    // At most 15 words remain here. With count 29, the loop takes 16, this step 8, and the masked
    // tail 5.
    if (count - i >= 8) {
        sums = _mm256_sub_epi32(sums, equal_lanes(words, keys, masks, i));
        i += 8;
    }
    if (i < count) {
        // Lane k is all ones when k is less than the words left, which clears matches beyond
        // `count`.
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)),
                                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        more = _mm256_sub_epi32(more, _mm256_and_si256(equal_lanes(words, keys, masks, i), inside));
    }
    sums = _mm256_add_epi32(sums, more);
    // Folds eight lanes to four, then two, then one.
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 1))));
}

std::uint64_t count_masked_keys(VectorLevel level, const std::uint32_t* words,
                                const std::uint32_t* keys, const std::uint32_t* masks,
                                std::size_t count) {
    // The avx512 level takes this branch too, as the levels are ordered.
    if (level >= VectorLevel::avx2) return count_masked_keys_avx2(words, keys, masks, count);
    return count_masked_keys_plain(words, keys, masks, count);
}

std::uint64_t count_equal_keys(VectorLevel level, const std::uint32_t* a, const std::uint32_t* b,
                               std::size_t count) {
    // The widest level is tested first, since the avx2 test would accept it as well.
    if (level >= VectorLevel::avx512) return count_equal_keys_avx512(a, b, count);
    if (level >= VectorLevel::avx2) return count_equal_keys_avx2(a, b, count);
    return count_equal_keys_plain(a, b, count);
}

}  // namespace kinview
