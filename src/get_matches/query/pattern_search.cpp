/*
 * Finds each place where a pattern occurs in a text, overlapping ones included, and appends them
 * in ascending order. The vector searches compare four bytes of the pattern at many places at
 * once, and only the places where all four agree get a full comparison. They stop while their
 * loads still fit inside the text and leave the remaining places to memmem, which also does the
 * whole search at lower vector levels. The list is never cleared, so earlier entries stay in
 * front.
 */
#include "get_matches/query/pattern_search.hpp"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace kinview {

namespace {

// The places from `from` on, by the plain search.
void find_rest(std::string_view text, std::string_view pattern, std::size_t from,
               std::vector<std::size_t>& places) {
    const char* const end = text.data() + text.size();
    const char* at = text.data() + from;
    while (at < end) {
        const void* hit =
            memmem(at, static_cast<std::size_t>(end - at), pattern.data(), pattern.size());
        if (hit == nullptr) return;
        const char* place = static_cast<const char*>(hit);
        places.push_back(static_cast<std::size_t>(place - text.data()));
        // Moving on by one byte rather than by the pattern's length keeps overlapping places: "aa"
        // in "aaaa" gives 0, 1 and 2.
        at = place + 1;
    }
}

// Keeps the candidate places of `mask` (bit k: place i + k) that hold the whole pattern.
void keep_matches(std::string_view text, std::string_view pattern, std::size_t i,
                  std::uint64_t mask, std::vector<std::size_t>& places) {
    while (mask != 0) {
        const std::size_t place = i + static_cast<std::size_t>(__builtin_ctzll(mask));
        // The comparison cannot run past the text, because the callers' loop bounds leave room for
        // a whole pattern at the last place of a block.
        if (std::memcmp(text.data() + place, pattern.data(), pattern.size()) == 0) {
            places.push_back(place);
        }
        // Clears the lowest set bit, so places come out in ascending order.
        mask &= mask - 1;
    }
}

// The four bytes tested: the first two and the last two (they overlap for short patterns).
struct Probes {
    std::size_t second;
    std::size_t before_last;
    std::size_t last;
};

// The pattern must not be empty, or the subtraction wraps. The offsets are 0, 0, 0 for one byte,
// 1, 0, 1 for two and 1, 2, 3 for four, so none passes the pattern's end.
Probes probes_of(std::string_view pattern) {
    const std::size_t last = pattern.size() - 1;
    return {pattern.size() > 1 ? std::size_t{1} : std::size_t{0}, last > 0 ? last - 1 : 0, last};
}

KINVIEW_TARGET_AVX2 inline __m256i equal_avx2(const char* at, __m256i byte) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), byte);
}

KINVIEW_TARGET_AVX512 inline std::uint64_t equal_avx512(const char* at, __m512i byte) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), byte);
}

// The pattern's four probe bytes, each in every byte of a vector.
struct ProbesAvx2 {
    __m256i first;
    __m256i second;
    __m256i before_last;
    __m256i last;
};

// The places among the 32 at `at` whose four probe bytes agree.
KINVIEW_TARGET_AVX2 inline __m256i hits_avx2(const char* at, const Probes& probes,
                                             const ProbesAvx2& bytes) {
    return _mm256_and_si256(
        _mm256_and_si256(equal_avx2(at, bytes.first), equal_avx2(at + probes.second, bytes.second)),
        _mm256_and_si256(equal_avx2(at + probes.before_last, bytes.before_last),
                         equal_avx2(at + probes.last, bytes.last)));
}

KINVIEW_TARGET_AVX2 void find_avx2(std::string_view text, std::string_view pattern,
                                   std::vector<std::size_t>& places) {
    const Probes probes = probes_of(pattern);
    const ProbesAvx2 bytes{_mm256_set1_epi8(pattern[0]), _mm256_set1_epi8(pattern[probes.second]),
                           _mm256_set1_epi8(pattern[probes.before_last]),
                           _mm256_set1_epi8(pattern[probes.last])};
    std::size_t i = 0;
    // Every load stays inside the text. 64 places a step, tested for any candidate at once,
    // since most steps have none.
    for (; i + probes.last + 64 <= text.size(); i += 64) {
        const __m256i low = hits_avx2(text.data() + i, probes, bytes);
        const __m256i high = hits_avx2(text.data() + i + 32, probes, bytes);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any) == 0) {
            // Each half goes through an unsigned 32-bit value first; a low half with bit 31 set
            // would otherwise be sign-extended over the high half's places.
            const std::uint64_t mask =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
            keep_matches(text, pattern, i, mask, places);
        }
    }
    for (; i + probes.last + 32 <= text.size(); i += 32) {
        const auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(hits_avx2(text.data() + i, probes, bytes)));
        if (mask != 0) keep_matches(text, pattern, i, mask, places);
    }
    // With 200 bytes of text and a pattern of 10, the wide loop ends at 128, the 32-byte loop at
    // 160, and the places from 160 on are searched here.
    find_rest(text, pattern, i, places);
}

KINVIEW_TARGET_AVX512 void find_avx512(std::string_view text, std::string_view pattern,
                                       std::vector<std::size_t>& places) {
    const Probes probes = probes_of(pattern);
    const __m512i first = _mm512_set1_epi8(pattern[0]);
    const __m512i second = _mm512_set1_epi8(pattern[probes.second]);
    const __m512i before_last = _mm512_set1_epi8(pattern[probes.before_last]);
    const __m512i last = _mm512_set1_epi8(pattern[probes.last]);
    std::size_t i = 0;
    for (; i + probes.last + 64 <= text.size(); i += 64) {
        const char* at = text.data() + i;
        const std::uint64_t mask = equal_avx512(at, first) &
                                   equal_avx512(at + probes.second, second) &
                                   equal_avx512(at + probes.before_last, before_last) &
                                   equal_avx512(at + probes.last, last);
        if (mask != 0) keep_matches(text, pattern, i, mask, places);
    }
    // There is no narrower vector step here, so up to 63 places that could still hold the pattern
    // are left to this search.
    find_rest(text, pattern, i, places);
}

}  // namespace

void find_places_plain(std::string_view text, std::string_view pattern,
                       std::vector<std::size_t>& places) {
    if (pattern.empty()) return;
    // Adding on the left avoids a subtraction that would wrap when the pattern is longer than the
    // text; the loop then never runs.
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        if (text.compare(i, pattern.size(), pattern) == 0) places.push_back(i);
    }
}

void find_places(VectorLevel level, std::string_view text, std::string_view pattern,
                 std::vector<std::size_t>& places) {
    // This must come before the dispatch, since probes_of needs at least one byte.
    if (pattern.empty()) return;
    if (level >= VectorLevel::avx512) return find_avx512(text, pattern, places);
    if (level >= VectorLevel::avx2) return find_avx2(text, pattern, places);
    find_rest(text, pattern, 0, places);
}

}  // namespace kinview
