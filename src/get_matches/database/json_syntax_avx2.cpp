// The streaming JSON syntax check with AVX2: strings skipped 32 bytes at a time.
//
// Compiled for AVX2 function by function (KINVIEW_TARGET_AVX2); feed_json_syntax only calls
// it after the processor was checked.
#include <immintrin.h>

#include <cstdint>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/json_syntax_check.hpp"

#define KINVIEW_JSON_SYNTAX_TARGET KINVIEW_TARGET_AVX2

namespace kinview {
namespace {

static_assert(json_syntax_padding >= 32, "a block looks 32 bytes ahead");
KINVIEW_TARGET_AVX2 inline const char* find_string_special(const char* p, const char* end) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i control_max = _mm256_set1_epi8(0x1F);
    for (; p < end; p += 32) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i special = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(chunk, quote), _mm256_cmpeq_epi8(chunk, backslash)),
            _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, control_max), chunk));
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
        if (mask != 0) return p + _tzcnt_u32(mask);
    }
    return end;
}

#include "get_matches/database/json_syntax_kernel.hpp"

}  // namespace

KINVIEW_TARGET_AVX2 void json_syntax_detail::feed_avx2(JsonSyntaxCheck& check, const char* data,
                                                       std::size_t size) {
    feed_kernel(check, data, size);
}

}  // namespace kinview
