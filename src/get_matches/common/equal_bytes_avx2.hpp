// The AVX2 steps that the query scan, the member pass and the index kernels share: how many of
// 32 bytes agree.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

// The mask of the equal bytes of two 32-byte blocks, one bit per byte.
KINVIEW_TARGET_AVX2 inline unsigned equal_byte_mask(__m256i a, __m256i b) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

KINVIEW_TARGET_AVX2 inline unsigned count_equal_bytes_of(__m256i a, __m256i b) {
    return static_cast<unsigned>(_mm_popcnt_u32(equal_byte_mask(a, b)));
}

KINVIEW_TARGET_AVX2 inline __m256i load_block(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The equal bytes of `a` and `b` from `from` to `length`, in whole 32-byte blocks, the last one
// masked to the bytes that belong to both texts: both must be followed by padding.
KINVIEW_TARGET_AVX2 inline std::uint64_t count_equal_blocks(const char* a, const char* b,
                                                            std::size_t from, std::size_t length) {
    std::uint64_t count = 0;
    std::size_t i = from;
    for (; i + 32 <= length; i += 32)
        count += count_equal_bytes_of(load_block(a + i), load_block(b + i));
    if (i < length) {
        const unsigned keep = (1u << (length - i)) - 1u;
        count += static_cast<std::uint64_t>(
            _mm_popcnt_u32(equal_byte_mask(load_block(a + i), load_block(b + i)) & keep));
    }
    return count;
}

}  // namespace kinview
