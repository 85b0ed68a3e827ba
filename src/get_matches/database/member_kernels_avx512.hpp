// The member pass's steps at the AVX-512 level: whole 64-byte blocks as masks.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_kernel_level.hpp"

namespace kinview {

// Reduces each 64-byte block to 64-bit masks in which bit k stands for the byte at p + k, so
// searching and scoring become integer work on one word. A load takes all 64 bytes whatever the
// text's length, so that many must be readable from each block's start. For a stretch of blocks,
// start_unplain comes first, quote_mask64 then gathers into the same record block by block, and
// any_unplain gives the answer for all of them.
struct Avx512MemberKernels {
    static constexpr VectorLevel level = VectorLevel::avx512;

    KINVIEW_TARGET_AVX512 static std::uint64_t lowest_bit(std::uint64_t mask) {
        return _tzcnt_u64(mask);
    }
    KINVIEW_TARGET_AVX512 static std::uint64_t special_mask64(const char* p) {
        const __m512i chunk = _mm512_loadu_si512(p);
        // The compare with 0x20 is signed: bytes of 0x80 and more count as negative, so it catches
        // them along with control bytes.
        return _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('"')) |
               _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\\')) |
               _mm512_cmplt_epi8_mask(chunk, _mm512_set1_epi8(0x20));
    }
    KINVIEW_TARGET_AVX512 static BlockMasks block_masks(const char* p) {
        const __m512i chunk = _mm512_loadu_si512(p);
        return {_mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('"')),
                _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\\')) |
                    _mm512_cmplt_epi8_mask(chunk, _mm512_set1_epi8(0x20))};
    }
    // Positions from different blocks are merged here, so a set bit tells that such a byte
    // occurred, not in which block.
    struct Unplain {
        std::uint64_t bytes;
    };
    KINVIEW_TARGET_AVX512 static void start_unplain(Unplain& seen, const char*) { seen.bytes = 0; }
    KINVIEW_TARGET_AVX512 static bool any_unplain(const Unplain& seen) { return seen.bytes != 0; }
    KINVIEW_TARGET_AVX512 static std::uint64_t quote_mask64(const char* p, Unplain& seen) {
        const __m512i chunk = _mm512_loadu_si512(p);
        seen.bytes |= _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\\')) |
                      _mm512_cmplt_epi8_mask(chunk, _mm512_set1_epi8(0x20));
        return _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('"'));
    }
    // Bit k of the result is the parity of quote bits 0 to k: quotes at 2 and 5 set bits 2, 3 and
    // 4. An odd count leaves the bits set up to 63, a string still open at the block's end.
    KINVIEW_TARGET_AVX512 static std::uint64_t inside_strings(std::uint64_t quotes) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
            _mm_cvtsi64_si128(static_cast<long long>(quotes)), _mm_set1_epi8(-1), 0)));
    }
    // No end is passed: the search stops only at a special byte, which a zero byte after the text
    // also is.
    KINVIEW_TARGET_AVX512 static const char* find_plain_end(const char* p) {
        for (;; p += 64) {
            const std::uint64_t mask = special_mask64(p);
            if (mask != 0) return p + __builtin_ctzll(mask);
        }
    }
    KINVIEW_TARGET_AVX512 static std::uint64_t count_equal_prefix(const char* a, const char* b,
                                                                  std::size_t length) {
        std::uint64_t count = 0;
        std::size_t i = 0;
        for (; i + 64 <= length; i += 64) {
            count += static_cast<std::uint64_t>(_mm_popcnt_u64(
                _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i))));
        }
        if (i < length) {
            // Here 1 to 63 bytes remain, so the shift stays below 64. With length 70, i is 64 and
            // keep is 0x3F, six bytes.
            const std::uint64_t keep = (std::uint64_t{1} << (length - i)) - 1;
            count += static_cast<std::uint64_t>(_mm_popcnt_u64(
                _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)) &
                keep));
        }
        return count;
    }
    struct Short {
        __m512i block;
    };
    KINVIEW_TARGET_AVX512 static Short load_short(const char* a) { return {_mm512_loadu_si512(a)}; }
    KINVIEW_TARGET_AVX512 static std::uint64_t count_equal_short(const Short& a, const char* b,
                                                                 std::size_t length) {
        return static_cast<std::uint64_t>(_mm_popcnt_u64(
            _mm512_cmpeq_epi8_mask(a.block, _mm512_loadu_si512(b)) & hash_bytes_mask(length)));
    }
};

}  // namespace kinview
