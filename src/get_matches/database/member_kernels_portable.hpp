// The member pass's steps at the portable level: the SSE2 instructions every x86-64 runs,
// 16 bytes at a time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_kernel_level.hpp"

namespace kinview {

struct PortableMemberKernels {
    static constexpr VectorLevel level = VectorLevel::portable;

    // Signed bytes below 0x20 are the control bytes and everything above 0x7F.
    [[gnu::always_inline]] static std::uint64_t special_mask16(const char* p) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(special));
    }
    // The top bit keeps the count of trailing zeros defined with no branch.
    [[gnu::always_inline]] static std::uint64_t lowest_bit(std::uint64_t mask) {
        return static_cast<std::uint64_t>(__builtin_ctzll(mask | std::uint64_t{1} << 63));
    }
    [[gnu::always_inline]] static std::uint64_t special_mask64(const char* p) {
        return special_mask16(p) | special_mask16(p + 16) << 16 | special_mask16(p + 32) << 32 |
               special_mask16(p + 48) << 48;
    }
    [[gnu::always_inline]] static const char* find_plain_end(const char* p) {
        for (;; p += 64) {
            const std::uint64_t mask = special_mask64(p);
            if (mask != 0) return p + __builtin_ctzll(mask);
        }
    }
    [[gnu::always_inline]] static BlockMasks block_masks(const char* p) {
        BlockMasks masks{0, 0};
        for (int k = 0; k < 4; ++k) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i quotes = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
            const __m128i unplain = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')),
                                                 _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));
            masks.quotes |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(quotes))}
                            << (16 * k);
            masks.unplain |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(unplain))}
                             << (16 * k);
        }
        return masks;
    }
    // The quotes alone, the bytes no plain string holds gathered in `seen`.
    struct Unplain {
        __m128i bytes;
    };
    [[gnu::always_inline]] static void start_unplain(Unplain& seen, const char*) {
        seen.bytes = _mm_setzero_si128();
    }
    [[gnu::always_inline]] static bool any_unplain(const Unplain& seen) {
        return _mm_movemask_epi8(seen.bytes) != 0;
    }
    [[gnu::always_inline]] static std::uint64_t quote_mask64(const char* p, Unplain& seen) {
        std::uint64_t quotes = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            seen.bytes =
                _mm_or_si128(seen.bytes, _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')),
                                                      _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20))));
            quotes |= std::uint64_t{static_cast<std::uint32_t>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))))}
                      << (16 * k);
        }
        return quotes;
    }
    // Each step doubles the span that a bit sums.
    [[gnu::always_inline]] static std::uint64_t inside_strings(std::uint64_t quotes) {
        for (int shift = 1; shift < 64; shift *= 2)
            quotes ^= quotes << shift;
        return quotes;
    }
    [[gnu::always_inline]] static std::uint64_t count_equal_prefix(const char* a, const char* b,
                                                                   std::size_t length) {
        std::uint64_t count = 0;
        std::size_t i = 0;
        for (; i < length; i += 16) {
            const __m128i equal =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(equal));
            if (length - i < 16) mask &= (1u << (length - i)) - 1u;
            count += static_cast<std::uint64_t>(__builtin_popcount(mask));
        }
        return count;
    }
    struct Short {
        __m128i block[4];
    };
    [[gnu::always_inline]] static Short load_short(const char* a) {
        Short loaded;
        for (int k = 0; k < 4; ++k)
            loaded.block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
        return loaded;
    }
    [[gnu::always_inline]] static std::uint64_t count_equal_short(const Short& a, const char* b,
                                                                  std::size_t length) {
        std::uint64_t equal = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i same = _mm_cmpeq_epi8(
                a.block[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)));
            equal |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(same))} << (16 * k);
        }
        return static_cast<std::uint64_t>(__builtin_popcountll(equal & hash_bytes_mask(length)));
    }
};

}  // namespace kinview
