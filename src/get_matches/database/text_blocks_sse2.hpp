// The text member reader's blocks at the portable level: 16 bytes at a time with the SSE2
// instructions every x86-64 runs.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "get_matches/database/code_point_keys.hpp"
#include "get_matches/database/text_blocks.hpp"

namespace kinview::text_blocks {

// Builds the masks of 16 bytes from one vector load and a second one a byte later, which shows
// where a 'u' follows. Only classification uses vectors: names, escapes, words and key counts go
// through the scalar helpers.
struct Sse2TextBlocks {
    static constexpr std::size_t width = 16;
    using Decoded = Undecoded;
    using Check = CheckWhole;
    static const char* name_end(const char* p) { return plain_name_end(p); }
    [[gnu::always_inline]] static TextBlockMasks classify(const char* q) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        // Movemask fills bits 0 to 15, so the complement that gives the starts is cut back to
        // them. Control bytes are found by an unsigned minimum, as a signed comparison would take
        // bytes from 0x80 on too: 0x0A stays itself and matches, 0x41 becomes 0x1F and does not.
        auto bits = [](__m128i lanes) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)));
        };
        // Continuations, 0x80..0xBF, are the signed bytes below -64.
        return {bits(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block))),
                bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                ~bits(_mm_cmplt_epi8(block, _mm_set1_epi8(-64))) & 0xFFFFu,
                bits(_mm_cmpeq_epi8(next, _mm_set1_epi8('u')))};
    }
    // Each backslash stays in its stored word; read_escapes subtracts the match it would give
    // against a backslash in the reference.
    static void decode(const char*, std::uint64_t&, Undecoded&) {}
    [[gnu::always_inline]] static std::size_t emit(const Undecoded&, const char* q,
                                                   std::uint64_t starts, std::uint32_t* out) {
        return emit_words_by_bits(q, starts, out);
    }
    static std::uint64_t count(const std::uint32_t* words, const std::uint32_t* keys,
                               const std::uint32_t* masks, std::size_t count) {
        return count_masked_keys_plain(words, keys, masks, count);
    }
};

}  // namespace kinview::text_blocks
