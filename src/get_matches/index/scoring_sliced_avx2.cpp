// The bit-sliced kernel with AVX2: 256 lanes at a time, each block in two halves.
//
// Compiled for AVX2 function by function (KINVIEW_TARGET_AVX2), so the rest of the program
// keeps running on any x86-64; score_group only calls this after checking the processor.
#include <immintrin.h>

#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/index/scoring_kernels.hpp"

#define KINVIEW_SLICED_TARGET KINVIEW_TARGET_AVX2

namespace kinview {
namespace {

struct Lanes {
    using Vec = __m256i;
    static constexpr std::size_t bytes = 32;
    KINVIEW_TARGET_AVX2 static Vec load(const std::uint8_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    KINVIEW_TARGET_AVX2 static Vec zero() { return _mm256_setzero_si256(); }
    KINVIEW_TARGET_AVX2 static Vec all_if(bool set) { return _mm256_set1_epi64x(set ? -1 : 0); }
    KINVIEW_TARGET_AVX2 static Vec both(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    KINVIEW_TARGET_AVX2 static Vec flip(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    KINVIEW_TARGET_AVX2 static Vec but_not(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }
    KINVIEW_TARGET_AVX2 static void full_add(Vec a, Vec b, Vec c, Vec& sum, Vec& carry) {
        const Vec half = _mm256_xor_si256(a, b);
        sum = _mm256_xor_si256(half, c);
        carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(half, c));
    }
    KINVIEW_TARGET_AVX2 static Vec majority(Vec a, Vec b, Vec c) {
        return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(_mm256_or_si256(a, b), c));
    }
    KINVIEW_TARGET_AVX2 static bool any(Vec v) { return !_mm256_testz_si256(v, v); }
    KINVIEW_TARGET_AVX2 static void store(std::uint64_t* words, Vec v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), v);
    }
    KINVIEW_TARGET_AVX2 static unsigned popcount(std::uint64_t word) {
        return static_cast<unsigned>(_mm_popcnt_u64(word));
    }
};

}  // namespace
}  // namespace kinview

#include "get_matches/index/scoring_sliced_kernel.hpp"

namespace kinview {

KINVIEW_TARGET_AVX2 void score_sliced_avx2(const IndexHashes& hashes, SlicedGroup& group) {
    score_sliced_group(hashes, group);
}

}  // namespace kinview
