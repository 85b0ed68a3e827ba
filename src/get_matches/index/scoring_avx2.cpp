// The direct AVX2 scoring kernels, for hashes that are not laid out in bit slices: each
// candidate is compared with each picture directly, 32 or 16 bytes at once, the equal ones
// counted with POPCNT.
//
// Compiled for AVX2 function by function (KINVIEW_TARGET_AVX2), so the rest of the program
// keeps running on any x86-64; score_group only calls this after checking the processor.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/index/scoring_kernels.hpp"

namespace kinview {

namespace {

// Bits of the equal symbols: a symbol of S bytes sets S bits, so callers divide by S.
template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 inline unsigned equal_bits(__m256i a, __m256i b) {
    if constexpr (SymbolSize == 1) return count_equal_bytes_of(a, b);
    __m256i equal;
    if constexpr (SymbolSize == 2) {
        equal = _mm256_cmpeq_epi16(a, b);
    } else {
        equal = _mm256_cmpeq_epi32(a, b);
    }
    return static_cast<unsigned>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(equal))));
}

template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 inline unsigned equal_bits(__m128i a, __m128i b) {
    __m128i equal;
    if constexpr (SymbolSize == 1) {
        equal = _mm_cmpeq_epi8(a, b);
    } else if constexpr (SymbolSize == 2) {
        equal = _mm_cmpeq_epi16(a, b);
    } else {
        equal = _mm_cmpeq_epi32(a, b);
    }
    return static_cast<unsigned>(_mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(equal))));
}

KINVIEW_TARGET_AVX2 inline __m256i load32(const std::uint8_t* p) {
    return load_block(p);
}
KINVIEW_TARGET_AVX2 inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

constexpr unsigned log2_of(unsigned symbol_size) {
    return symbol_size == 1 ? 0 : symbol_size == 2 ? 1 : 2;
}

// One candidate of a known width (1 to 4 blocks, up to 64 bytes) against the whole group: the
// candidate stays in registers while the group's copies stream from the first-level cache.
template <unsigned SymbolSize, unsigned Blocks>
KINVIEW_TARGET_AVX2 void score_fixed_width(const GroupCopy& group, const std::uint8_t* candidate,
                                           std::uint32_t c, std::uint64_t* need,
                                           KeptMatches* tops) {
    const std::size_t stride = group.width_blocks * hash_block_size;
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    __m128i tail = _mm_setzero_si128();
    if constexpr (Blocks >= 2) low = load32(candidate);
    if constexpr (Blocks >= 4) high = load32(candidate + 32);
    if constexpr (Blocks % 2 == 1) tail = load16(candidate + (Blocks - 1) * 16);
    const std::uint8_t* picture = group.bytes;
    for (std::size_t p = 0; p < group.size; ++p, picture += stride) {
        unsigned bits = 0;
        if constexpr (Blocks >= 2) bits += equal_bits<SymbolSize>(load32(picture), low);
        if constexpr (Blocks >= 4) bits += equal_bits<SymbolSize>(load32(picture + 32), high);
        if constexpr (Blocks % 2 == 1) {
            bits += equal_bits<SymbolSize>(load16(picture + (Blocks - 1) * 16), tail);
        }
        const std::uint64_t match_sum = bits >> log2_of(SymbolSize);
        if (match_sum >= need[p]) [[unlikely]] {
            keep_match(tops[p], need[p], match_sum, c);
        }
    }
}

// Any width: 32 bytes at a time, then a last block of 16.
template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 void score_any_width(const GroupCopy& group, const std::uint8_t* candidate,
                                         std::uint64_t blocks, std::uint32_t c, std::uint64_t* need,
                                         KeptMatches* tops) {
    const std::size_t stride = group.width_blocks * hash_block_size;
    const std::uint8_t* picture = group.bytes;
    for (std::size_t p = 0; p < group.size; ++p, picture += stride) {
        std::uint64_t bits = 0;
        std::uint64_t b = 0;
        for (; b + 2 <= blocks; b += 2) {
            bits += equal_bits<SymbolSize>(load32(picture + b * 16), load32(candidate + b * 16));
        }
        if (b < blocks) {
            bits += equal_bits<SymbolSize>(load16(picture + b * 16), load16(candidate + b * 16));
        }
        const std::uint64_t match_sum = bits >> log2_of(SymbolSize);
        if (match_sum >= need[p]) [[unlikely]] {
            keep_match(tops[p], need[p], match_sum, c);
        }
    }
}

template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 void score_all(const GroupCopy& group, const IndexHashes& hashes,
                                   std::uint64_t* need, KeptMatches* tops) {
    const std::uint8_t* bytes = hashes.bytes.data();
    for (std::uint32_t c = 0; c < hashes.slots.size(); ++c) {
        const HashSlot& slot = hashes.slots[c];
        const std::uint64_t blocks = std::min(group.width_blocks, slot.width_blocks);
        const std::uint8_t* candidate = bytes + slot.offset;
        switch (blocks) {
            case 0:
                score_fixed_width<SymbolSize, 0>(group, candidate, c, need, tops);
                break;
            case 1:
                score_fixed_width<SymbolSize, 1>(group, candidate, c, need, tops);
                break;
            case 2:
                score_fixed_width<SymbolSize, 2>(group, candidate, c, need, tops);
                break;
            case 3:
                score_fixed_width<SymbolSize, 3>(group, candidate, c, need, tops);
                break;
            case 4:
                score_fixed_width<SymbolSize, 4>(group, candidate, c, need, tops);
                break;
            default:
                score_any_width<SymbolSize>(group, candidate, blocks, c, need, tops);
                break;
        }
    }
}

}  // namespace

KINVIEW_TARGET_AVX2 void score_candidates_avx2(const GroupCopy& group, const IndexHashes& hashes,
                                               std::uint64_t* need, KeptMatches* tops) {
    switch (hashes.symbol_size) {
        case 1:
            return score_all<1>(group, hashes, need, tops);
        case 2:
            return score_all<2>(group, hashes, need, tops);
        default:
            return score_all<4>(group, hashes, need, tops);
    }
}

}  // namespace kinview
