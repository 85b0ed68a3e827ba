// The bit-sliced kernel with AVX-512: a whole block of 512 lanes at a time, each full adder
// two ternary-logic instructions.
//
// Compiled for AVX-512 function by function (KINVIEW_TARGET_AVX512), so the rest of the
// program keeps running on any x86-64; score_group only calls this after checking the
// processor.
#include <immintrin.h>

#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/index/scoring_kernels.hpp"

#define KINVIEW_SLICED_TARGET KINVIEW_TARGET_AVX512

namespace kinview {
namespace {

// Truth tables of _mm512_ternarylogic_epi64: the bit for inputs (a, b, c) is bit a*4+b*2+c.
constexpr int odd_of_three = 0x96;
constexpr int two_of_three = 0xE8;
// a and not b, whatever c (gcc 12's _mm512_andnot_si512 warns of an unset pass-through).
constexpr int a_but_not_b = 0x30;

struct Lanes {
    using Vec = __m512i;
    static constexpr std::size_t bytes = 64;
    KINVIEW_TARGET_AVX512 static Vec load(const std::uint8_t* p) {
        return _mm512_load_si512(reinterpret_cast<const void*>(p));
    }
    KINVIEW_TARGET_AVX512 static Vec zero() { return _mm512_setzero_si512(); }
    KINVIEW_TARGET_AVX512 static Vec all_if(bool set) { return _mm512_set1_epi64(set ? -1 : 0); }
    KINVIEW_TARGET_AVX512 static Vec both(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    KINVIEW_TARGET_AVX512 static Vec flip(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
    KINVIEW_TARGET_AVX512 static Vec but_not(Vec a, Vec b) {
        return _mm512_ternarylogic_epi64(a, b, b, a_but_not_b);
    }
    KINVIEW_TARGET_AVX512 static void full_add(Vec a, Vec b, Vec c, Vec& sum, Vec& carry) {
        sum = _mm512_ternarylogic_epi64(a, b, c, odd_of_three);
        carry = _mm512_ternarylogic_epi64(a, b, c, two_of_three);
    }
    KINVIEW_TARGET_AVX512 static Vec majority(Vec a, Vec b, Vec c) {
        return _mm512_ternarylogic_epi64(a, b, c, two_of_three);
    }
    KINVIEW_TARGET_AVX512 static bool any(Vec v) { return _mm512_test_epi64_mask(v, v) != 0; }
    KINVIEW_TARGET_AVX512 static void store(std::uint64_t* words, Vec v) {
        _mm512_store_si512(reinterpret_cast<void*>(words), v);
    }
    KINVIEW_TARGET_AVX512 static unsigned popcount(std::uint64_t word) {
        return static_cast<unsigned>(_mm_popcnt_u64(word));
    }
};

}  // namespace
}  // namespace kinview

#include "get_matches/index/scoring_sliced_kernel.hpp"

namespace kinview {

KINVIEW_TARGET_AVX512 void score_sliced_avx512(const IndexHashes& hashes, SlicedGroup& group) {
    score_sliced_group(hashes, group);
}

}  // namespace kinview
