// The streaming JSON syntax check with AVX2: strings skipped 32 bytes at a time.
//
// Compiled for AVX2 function by function (KINVIEW_TARGET_AVX2); feed_json_syntax only calls
// it after the processor was checked.
#include <immintrin.h>

#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/json_syntax_check.hpp"

// Gives the kernel's functions the same target as the helpers here; without it the compiler could
// not inline these into feed_kernel.
#define KINVIEW_JSON_SYNTAX_TARGET KINVIEW_TARGET_AVX2

namespace kinview {
namespace {

static_assert(json_syntax_padding >= 32, "a block looks 32 bytes ahead");
// The hit may lie in the padding, at or past `end`, so the kernel tests for that before it reads
// the byte.
KINVIEW_TARGET_AVX2 inline const char* find_string_special(const char* p, const char* end) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i control_max = _mm256_set1_epi8(0x1F);
    for (; p < end; p += 32) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // AVX2 orders bytes only as signed, which would put 0x80 and above below 0x1F. The
        // unsigned minimum avoids that: 0x0A stays 0x0A and matches, 0xC3 becomes 0x1F and does
        // not.
        const __m256i special = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(chunk, quote), _mm256_cmpeq_epi8(chunk, backslash)),
            _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, control_max), chunk));
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
        if (mask != 0) return p + _tzcnt_u32(mask);
    }
    return end;
}

using json_syntax_detail::BlockMasks;

KINVIEW_TARGET_AVX2 inline std::uint64_t bits(__m256i low_equal, __m256i high_equal) {
    // movemask returns a signed int. Widened directly, a match in byte 31 would fill bits 32 to 63
    // with ones, hence the step through 32 unsigned bits.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_equal)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_equal)))
               << 32;
}

KINVIEW_TARGET_AVX2 inline std::uint64_t equal_bits(__m256i low, __m256i high, char byte) {
    const __m256i b = _mm256_set1_epi8(byte);
    return bits(_mm256_cmpeq_epi8(low, b), _mm256_cmpeq_epi8(high, b));
}

KINVIEW_TARGET_AVX2 inline BlockMasks block_masks(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i control_max = _mm256_set1_epi8(0x1F);
    BlockMasks m;
    m.quotes = equal_bits(low, high, '"');
    m.backslashes = equal_bits(low, high, '\\');
    // Control bytes between strings are marked too; take_member_blocks masks them with its string
    // bits.
    m.controls = bits(_mm256_cmpeq_epi8(_mm256_min_epu8(low, control_max), low),
                      _mm256_cmpeq_epi8(_mm256_min_epu8(high, control_max), high));
    m.colons = equal_bits(low, high, ':');
    m.commas = equal_bits(low, high, ',');
    return m;
}

// The carry-less product with all ones is the prefix XOR.
KINVIEW_TARGET_AVX2 inline std::uint64_t prefix_xor(std::uint64_t bits) {
    // Quotes at bits 2 and 5 give bits 2, 3 and 4: the opening quote counts as inside its string,
    // the closing one does not. Only the low half of the product is kept.
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

#include "get_matches/database/json_syntax_kernel.hpp"

}  // namespace

KINVIEW_TARGET_AVX2 void json_syntax_detail::feed_avx2(JsonSyntaxCheck& check, const char* data,
                                                       std::size_t size) {
    feed_kernel(check, data, size);
}

}  // namespace kinview
