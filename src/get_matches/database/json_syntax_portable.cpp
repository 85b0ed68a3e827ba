// The streaming JSON syntax check on x86-64's baseline: strings skipped 16 bytes at a time.
#include <emmintrin.h>

#include <cstdint>

#include "get_matches/database/json_syntax_check.hpp"

#define KINVIEW_JSON_SYNTAX_TARGET

namespace kinview {
namespace {

static_assert(json_syntax_padding >= 16, "a block looks 16 bytes ahead");
const char* find_string_special(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    for (; p < end; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return end;
}

using json_syntax_detail::BlockMasks;

BlockMasks block_masks(const char* p) {
    BlockMasks m;
    for (int part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        auto bits = [&](__m128i equal) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal)))
                   << (16 * part);
        };
        m.quotes |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')));
        m.backslashes |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')));
        m.controls |= bits(_mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk));
        m.colons |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(':')));
        m.commas |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
    }
    return m;
}

std::uint64_t prefix_xor(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift *= 2) {
        bits ^= bits << shift;
    }
    return bits;
}

#include "get_matches/database/json_syntax_kernel.hpp"

}  // namespace

void json_syntax_detail::feed_portable(JsonSyntaxCheck& check, const char* data, std::size_t size) {
    feed_kernel(check, data, size);
}

}  // namespace kinview
