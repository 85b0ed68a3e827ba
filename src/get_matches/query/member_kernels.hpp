// The two steps of the common member shape, per vector level: finding where a string's plain
// bytes end, and counting the equal bytes of two ASCII texts.
//
// Contract: find_plain_end returns the first byte at or after `p` that is a '"', a '\\', a
// control byte or a byte above 0x7F: the end of a string that needs no decoding and no UTF-8
// check, when that byte is the closing quote. The scan reads whole blocks and stops at the
// zero padding behind a text at the latest, so it may read up to 31 bytes past it.
// count_equal_prefix counts the equal bytes among the first `length` of `a` and `b`, reading
// whole 32-byte blocks (masked), so both must be followed by padding. The plain versions are
// what the vector ones are tested against.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/query/matching_positions.hpp"

namespace kinview {

static_assert(text_padding >= 32, "member kernels read whole 32-byte blocks past a text");

inline bool is_plain_string_byte(char c) {
    return c != '"' && c != '\\' && static_cast<signed char>(c) >= 0x20;
}

inline const char* find_plain_end_plain(const char* p) {
    while (is_plain_string_byte(*p))
        ++p;
    return p;
}

inline std::uint64_t count_equal_prefix_plain(const char* a, const char* b, std::size_t length) {
    return count_equal_bytes_plain(a, b, length);
}

struct Sse2MemberKernels {
    // Signed bytes below 0x20 are the control bytes and everything above 0x7F.
    [[gnu::always_inline]] static const char* find_plain_end(const char* p) {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        for (;; p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmplt_epi8(chunk, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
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
};

struct Avx2MemberKernels {
    KINVIEW_TARGET_AVX2 static const char* find_plain_end(const char* p) {
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i backslash = _mm256_set1_epi8('\\');
        const __m256i space = _mm256_set1_epi8(0x20);
        for (;; p += 32) {
            const __m256i chunk = load_block(p);
            const __m256i special =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(chunk, quote),
                                                _mm256_cmpeq_epi8(chunk, backslash)),
                                _mm256_cmpgt_epi8(space, chunk));
            const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(special));
            if (mask != 0) return p + __builtin_ctz(mask);
        }
    }
    KINVIEW_TARGET_AVX2 static std::uint64_t count_equal_prefix(const char* a, const char* b,
                                                                std::size_t length) {
        std::uint64_t count = 0;
        std::size_t i = 0;
        for (; i + 32 <= length; i += 32) {
            count += count_equal_bytes_of(load_block(a + i), load_block(b + i));
        }
        if (i < length) {
            const unsigned keep = (1u << (length - i)) - 1u;
            count += static_cast<std::uint64_t>(
                _mm_popcnt_u32(equal_byte_mask(load_block(a + i), load_block(b + i)) & keep));
        }
        return count;
    }
};

}  // namespace kinview
