/*
 * Turns UTF-8 text into one 32-bit key per code point and counts the indexes at which two key
 * arrays agree. text_keys makes the keys; count_equal_keys and count_masked_keys pick a kernel by
 * the vector level handed in, with plain loops for the portable one. The vector kernels load whole
 * blocks and leave out the lanes from count on, so the arrays need room beyond count.
 */
#include "get_matches/database/code_point_keys.hpp"

#include <immintrin.h>

namespace kinview {

void text_keys(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A continuation byte met in a lead's place counts as a sequence of one, so the walk still
        // moves on.
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t key = 0;
        // The first byte goes lowest: C3 A9 gives 0xC3 | 0xA9 << 8 = 0xA9C3. The second bound
        // stops a sequence cut off by the text's end.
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
        // With 3 keys left the mask keeps its lowest 3 bits, so chance matches in the room after
        // the keys are not counted.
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
        if (count - i < 16) mask &= (1u << (count - i)) - 1u;
        equal += static_cast<std::uint64_t>(_mm_popcnt_u32(mask));
    }
    return equal;
}

std::uint64_t count_masked_keys_plain(const std::uint32_t* words, const std::uint32_t* keys,
                                      const std::uint32_t* masks, std::size_t count) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < count; ++i)
        equal += (words[i] & masks[i]) == keys[i] ? 1 : 0;
    return equal;
}

std::uint64_t count_masked_keys(VectorLevel level, const std::uint32_t* words,
                                const std::uint32_t* keys, const std::uint32_t* masks,
                                std::size_t count) {
    // The avx512 level takes this branch too, as it runs all that avx2 does.
    if (level >= VectorLevel::avx2) return count_masked_keys_avx2(words, keys, masks, count);
    return count_masked_keys_plain(words, keys, masks, count);
}

std::uint64_t count_equal_keys(VectorLevel level, const std::uint32_t* a, const std::uint32_t* b,
                               std::size_t count) {
    // Tested from the highest level down, since avx512 would also pass the avx2 test.
    if (level >= VectorLevel::avx512) return count_equal_keys_avx512(a, b, count);
    if (level >= VectorLevel::avx2) return count_equal_keys_avx2(a, b, count);
    return count_equal_keys_plain(a, b, count);
}

}  // namespace kinview
