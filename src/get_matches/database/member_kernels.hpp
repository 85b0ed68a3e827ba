// The steps of the common member shape, per vector level: finding the bytes that end a plain
// string, and counting the equal bytes of two ASCII texts.
//
// Contract: special_mask64 has a bit for each of the 64 bytes at `p` that is a '"', a '\\', a
// control byte or a byte above 0x7F; find_plain_end returns the first such byte at or after
// `p`: the end of a string that needs no decoding and no UTF-8 check, when that byte is the
// closing quote. The scan stops at the zero padding behind a text at the latest, so it may
// read up to 63 bytes past it. count_equal_prefix counts the equal bytes among the first
// `length` of `a` and `b`, reading whole blocks (masked), so both must be followed by
// padding. count_equal_short does the same for a reference of at most 64 bytes loaded once
// (load_short) and a hash of `length` bytes, over the first min(64, length) of them: the
// reference's zero padding equals no byte of a plain hash, so only the hash's end needs a
// mask. block_masks gives the quotes of the 64 bytes at `p` and, apart, the bytes that no plain
// string holds (backslash, control bytes, bytes above 0x7F); inside_strings(quotes) has bit k
// set when bytes 0 to k hold an odd number of quotes: with a string opening at the mask's
// first quote, the bytes inside strings, their opening quotes included and their closing ones
// not. The plain versions are what the vector ones are tested against.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/processor_features.hpp"

namespace kinview {

static_assert(text_padding >= 64, "member kernels read whole 64-byte blocks past a text");

inline bool is_plain_string_byte(char c) {
    return c != '"' && c != '\\' && static_cast<signed char>(c) >= 0x20;
}

inline std::uint64_t special_mask64_plain(const char* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (!is_plain_string_byte(p[i])) mask |= std::uint64_t{1} << i;
    return mask;
}

inline const char* find_plain_end_plain(const char* p) {
    while (is_plain_string_byte(*p))
        ++p;
    return p;
}

// The quotes of a 64-byte block and its bytes that no plain string holds.
struct BlockMasks {
    std::uint64_t quotes;
    std::uint64_t unplain;
};

inline BlockMasks block_masks_plain(const char* p) {
    BlockMasks masks{0, 0};
    for (int i = 0; i < 64; ++i) {
        if (p[i] == '"') masks.quotes |= std::uint64_t{1} << i;
        if (p[i] == '\\' || static_cast<signed char>(p[i]) < 0x20) {
            masks.unplain |= std::uint64_t{1} << i;
        }
    }
    return masks;
}

inline std::uint64_t inside_strings_plain(std::uint64_t quotes) {
    std::uint64_t inside = 0;
    bool odd = false;
    for (int i = 0; i < 64; ++i) {
        odd ^= ((quotes >> i) & 1) != 0;
        if (odd) inside |= std::uint64_t{1} << i;
    }
    return inside;
}

inline std::uint64_t count_equal_prefix_plain(const char* a, const char* b, std::size_t length) {
    return count_equal_bytes_plain(a, b, length);
}

// The bits of a hash's first min(64, length) bytes.
[[gnu::always_inline]] inline std::uint64_t hash_bytes_mask(std::size_t length) {
    return length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
}

struct Sse2MemberKernels {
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

struct Avx2MemberKernels {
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
        std::uint64_t count = static_cast<std::uint64_t>(_mm_popcnt_u64(first));
        std::size_t i = 64;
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

struct Avx512MemberKernels {
    KINVIEW_TARGET_AVX512 static std::uint64_t lowest_bit(std::uint64_t mask) {
        return _tzcnt_u64(mask);
    }
    KINVIEW_TARGET_AVX512 static std::uint64_t special_mask64(const char* p) {
        const __m512i chunk = _mm512_loadu_si512(p);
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
    KINVIEW_TARGET_AVX512 static std::uint64_t inside_strings(std::uint64_t quotes) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
            _mm_cvtsi64_si128(static_cast<long long>(quotes)), _mm_set1_epi8(-1), 0)));
    }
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
