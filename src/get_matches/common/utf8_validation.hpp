// Whether a text is well-formed UTF-8, with the kernel of a vector level.
//
// Contract: utf8_valid accepts exactly what check_utf8 accepts; it only answers yes or no, so
// a caller that reports a fault asks check_utf8 where it lies. The AVX2 kernel skips ASCII
// 64 bytes at a time and checks the others by three table lookups per byte (on the
// previous byte's two nibbles and the current byte's high one), plus a check that the bytes
// a three- or four-byte lead announces are continuations. It reads whole 32-byte blocks, so
// the text must be followed by readable padding (common/padding.hpp); the portable level is
// check_utf8 itself. The same check is offered block by block (Utf8Blocks), for kernels that
// load a text's blocks for other reasons and check them on the way.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

bool utf8_valid(VectorLevel level, const char* text, std::size_t size);

bool utf8_valid_avx2(const char* text, std::size_t size);

namespace utf8_detail {

// Each bit names one way two neighbouring bytes can be wrong. A pair is wrong when one bit
// is set in all three lookups: the previous byte's high nibble, its low nibble and the
// current byte's high nibble.
inline constexpr std::uint8_t too_short = 1 << 0;       // lead, then no continuation
inline constexpr std::uint8_t too_long = 1 << 1;        // ASCII, then a continuation
inline constexpr std::uint8_t overlong_3 = 1 << 2;      // E0 80..9F
inline constexpr std::uint8_t too_large = 1 << 3;       // F4 90..BF, F5..FF continued
inline constexpr std::uint8_t surrogate = 1 << 4;       // ED A0..BF
inline constexpr std::uint8_t overlong_2 = 1 << 5;      // C0 or C1, then a continuation
inline constexpr std::uint8_t too_large_1000 = 1 << 6;  // F5..FF 80..8F
inline constexpr std::uint8_t overlong_4 = 1 << 6;      // F0 80..8F
inline constexpr std::uint8_t two_continuations = 1 << 7;
inline constexpr std::uint8_t carry = too_short | too_long | two_continuations;

KINVIEW_TARGET_AVX2 inline __m256i table(const std::uint8_t (&entries)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

inline constexpr std::uint8_t previous_high[16] = {
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    two_continuations,
    two_continuations,
    two_continuations,
    two_continuations,
    too_short | overlong_2,
    too_short,
    too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};

inline constexpr std::uint8_t previous_low[16] = {carry | overlong_3 | overlong_2 | overlong_4,
                                                  carry | overlong_2,
                                                  carry,
                                                  carry,
                                                  carry | too_large,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000 | surrogate,
                                                  carry | too_large | too_large_1000,
                                                  carry | too_large | too_large_1000};

inline constexpr std::uint8_t current_high[16] = {
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_continuations | overlong_3 | too_large,
    too_long | overlong_2 | two_continuations | surrogate | too_large,
    too_long | overlong_2 | two_continuations | surrogate | too_large,
    too_short,
    too_short,
    too_short,
    too_short};

struct Avx2Tables {
    __m256i previous_high;
    __m256i previous_low;
    __m256i current_high;
    __m256i incomplete_max;  // the largest bytes that may end a block without a sequence open
};

// The block shifted `n` bytes later, the previous block's last bytes moved in front.
template <int n>
KINVIEW_TARGET_AVX2 inline __m256i shifted(__m256i block, __m256i previous) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - n);
}

KINVIEW_TARGET_AVX2 inline __m256i high_nibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The faults of a block, given the block itself moved one, two and three bytes later (the
// bytes before it in front).
KINVIEW_TARGET_AVX2 inline __m256i block_errors(const Avx2Tables& t, __m256i block,
                                                __m256i previous_1, __m256i previous_2,
                                                __m256i previous_3) {
    const __m256i low = _mm256_and_si256(previous_1, _mm256_set1_epi8(0x0F));
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(t.previous_high, high_nibbles(previous_1)),
                         _mm256_shuffle_epi8(t.previous_low, low)),
        _mm256_shuffle_epi8(t.current_high, high_nibbles(block)));
    // Two bytes after a three- or four-byte lead, and three after a four-byte one, must be
    // continuations: there, and only there, the pair check flags two continuations.
    const __m256i third = _mm256_subs_epu8(previous_2, _mm256_set1_epi8(0x60));
    const __m256i fourth = _mm256_subs_epu8(previous_3, _mm256_set1_epi8(0x70));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, pairs);
}

KINVIEW_TARGET_AVX2 inline __m256i block_errors(const Avx2Tables& t, __m256i block,
                                                __m256i previous) {
    return block_errors(t, block, shifted<1>(block, previous), shifted<2>(block, previous),
                        shifted<3>(block, previous));
}

KINVIEW_TARGET_AVX2 inline __m256i load(const char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// The same for a block in memory with at least three readable bytes before it: the moved
// blocks are loaded rather than put together.
KINVIEW_TARGET_AVX2 inline __m256i block_errors_at(const Avx2Tables& t, const char* at) {
    return block_errors(t, load(at), load(at - 1), load(at - 2), load(at - 3));
}

inline constexpr std::uint8_t incomplete_max_bytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

}  // namespace utf8_detail

// The check of one text, fed its 32-byte blocks in order; the bytes of the last block past
// the text's end must be zeros.
struct Utf8Blocks {
    __m256i errors;
    __m256i previous;
    __m256i incomplete;  // the previous block ends inside a sequence
};

KINVIEW_TARGET_AVX2 inline Utf8Blocks start_utf8_blocks() {
    return {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
}

KINVIEW_TARGET_AVX2 inline utf8_detail::Avx2Tables utf8_tables() {
    using namespace utf8_detail;
    return {table(previous_high), table(previous_low), table(current_high),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incomplete_max_bytes))};
}

KINVIEW_TARGET_AVX2 inline void check_utf8_block(Utf8Blocks& check, __m256i block) {
    using namespace utf8_detail;
    if (_mm256_movemask_epi8(block) == 0) {
        check.errors = _mm256_or_si256(check.errors, check.incomplete);
        check.incomplete = _mm256_setzero_si256();
    } else {
        const Avx2Tables t = utf8_tables();
        check.errors = _mm256_or_si256(check.errors, block_errors(t, block, check.previous));
        check.incomplete = _mm256_subs_epu8(block, t.incomplete_max);
    }
    check.previous = block;
}

// The same without the branch for ASCII blocks, for texts whose blocks are seldom ASCII
// throughout; the tables are the caller's, loaded once.
KINVIEW_TARGET_AVX2 inline void check_utf8_block(Utf8Blocks& check,
                                                 const utf8_detail::Avx2Tables& tables,
                                                 __m256i block) {
    check.errors =
        _mm256_or_si256(check.errors, utf8_detail::block_errors(tables, block, check.previous));
    check.incomplete = _mm256_subs_epu8(block, tables.incomplete_max);
    check.previous = block;
}

// Whether the blocks so far hold no fault, a sequence left open at the end counted as one.
KINVIEW_TARGET_AVX2 inline bool utf8_blocks_valid(const Utf8Blocks& check) {
    const __m256i errors = _mm256_or_si256(check.errors, check.incomplete);
    return _mm256_testz_si256(errors, errors) != 0;
}

}  // namespace kinview
