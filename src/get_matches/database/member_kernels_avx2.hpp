// The member pass's steps at the AVX2 level: 32 bytes at a time.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_kernel_level.hpp"

namespace kinview {

struct Avx2MemberKernels {
    static constexpr VectorLevel level = VectorLevel::avx2;

    KINVIEW_TARGET_AVX2 static std::uint64_t special_mask32(const char* p) {
        const __m256i chunk = load_block(p);
        // The quote and the backslash in one compare: a table by the low four bits gives the
        // one byte of those bits that stops a string below 0x80 (0x80 and more where none
        // does, bytes that stop one anyway).
        const __m256i stopping =
            _mm256_setr_epi8(-128, -127, '"', -125, -124, -123, -122, -121, -120, -119, -118, -117,
                             '\\', -115, -114, -113, -128, -127, '"', -125, -124, -123, -122, -121,
                             -120, -119, -118, -117, '\\', -115, -114, -113);
        const __m256i special =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(stopping, chunk), chunk),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), chunk));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
    }
    // The bit instructions count 64 for an empty mask.
    KINVIEW_TARGET_AVX2 static std::uint64_t lowest_bit(std::uint64_t mask) {
        return _tzcnt_u64(mask);
    }
    KINVIEW_TARGET_AVX2 static std::uint64_t special_mask64(const char* p) {
        return special_mask32(p) | special_mask32(p + 32) << 32;
    }
    KINVIEW_TARGET_AVX2 static std::uint32_t unplain_mask32(__m256i chunk) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(unplain_bytes(chunk)));
    }
    KINVIEW_TARGET_AVX2 static BlockMasks block_masks(const char* p) {
        const __m256i low = load_block(p);
        const __m256i high = load_block(p + 32);
        return {equal_byte_mask(low, _mm256_set1_epi8('"')) |
                    std::uint64_t{equal_byte_mask(high, _mm256_set1_epi8('"'))} << 32,
                unplain_mask32(low) | std::uint64_t{unplain_mask32(high)} << 32};
    }
    // The least byte (signed: a control byte or one above 0x7F is less than a space) and the
    // backslashes; the least starts as the stretch's first bytes, which it is the least of.
    struct Unplain {
        __m256i least;
        __m256i backslashes;
    };
    KINVIEW_TARGET_AVX2 static void start_unplain(Unplain& seen, const char* p) {
        seen.least = load_block(p);
        seen.backslashes = _mm256_setzero_si256();
    }
    KINVIEW_TARGET_AVX2 static bool any_unplain(const Unplain& seen) {
        const __m256i found = _mm256_or_si256(
            seen.backslashes, _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), seen.least));
        return _mm256_testz_si256(found, found) == 0;
    }
    KINVIEW_TARGET_AVX2 static __m256i unplain_bytes(__m256i chunk) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\\')),
                               _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), chunk));
    }
    KINVIEW_TARGET_AVX2 static std::uint64_t quote_mask64(const char* p, Unplain& seen) {
        const __m256i low = load_block(p);
        const __m256i high = load_block(p + 32);
        seen.least = _mm256_min_epi8(seen.least, _mm256_min_epi8(low, high));
        seen.backslashes = _mm256_or_si256(
            seen.backslashes, _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('\\')),
                                              _mm256_cmpeq_epi8(high, _mm256_set1_epi8('\\'))));
        return equal_byte_mask(low, _mm256_set1_epi8('"')) |
               std::uint64_t{equal_byte_mask(high, _mm256_set1_epi8('"'))} << 32;
    }
    // The product with a word of ones sums, without carries, every bit below each bit.
    KINVIEW_TARGET_AVX2 static std::uint64_t inside_strings(std::uint64_t quotes) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
            _mm_cvtsi64_si128(static_cast<long long>(quotes)), _mm_set1_epi8(-1), 0)));
    }
    KINVIEW_TARGET_AVX2 static const char* find_plain_end(const char* p) {
        // Names and text hashes mostly end or leave plain text within 32 bytes.
        const std::uint64_t first = special_mask32(p);
        if (first != 0) return p + __builtin_ctzll(first);
        for (p += 32;; p += 64) {
            const std::uint64_t mask = special_mask64(p);
            if (mask != 0) return p + __builtin_ctzll(mask);
        }
    }
    KINVIEW_TARGET_AVX2 static std::uint64_t count_equal_prefix(const char* a, const char* b,
                                                                std::size_t length) {
        // Hashes of up to 64 bytes, the common case, in two blocks with no loop.
        const std::uint64_t first =
            equal_byte_mask(load_block(a), load_block(b)) |
            std::uint64_t{equal_byte_mask(load_block(a + 32), load_block(b + 32))} << 32;
        if (length <= 64) {
            const std::uint64_t keep =
                length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
            return static_cast<std::uint64_t>(_mm_popcnt_u64(first & keep));
        }
        return static_cast<std::uint64_t>(_mm_popcnt_u64(first)) +
               count_equal_blocks(a, b, 64, length);
    }
    struct Short {
        __m256i low;
        __m256i high;
    };
    KINVIEW_TARGET_AVX2 static Short load_short(const char* a) {
        return {load_block(a), load_block(a + 32)};
    }
    KINVIEW_TARGET_AVX2 static std::uint64_t count_equal_short(const Short& a, const char* b,
                                                               std::size_t length) {
        const std::uint64_t equal = equal_byte_mask(a.low, load_block(b)) |
                                    std::uint64_t{equal_byte_mask(a.high, load_block(b + 32))}
                                        << 32;
        return static_cast<std::uint64_t>(_mm_popcnt_u64(equal & hash_bytes_mask(length)));
    }
};

}  // namespace kinview
