// The AVX2 step that the query scan and the index kernels share: how many of 32 bytes agree.
#pragma once

#include <immintrin.h>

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

}  // namespace kinview
