/*
 * Counts '\n' bytes with one of three kernels chosen by the caller's vector level, and finds the
 * last one by searching backwards. The kernels share no state and take the text in 64-byte steps;
 * the AVX2 one passes its remainder to the portable count, the AVX-512 one masks it. The level
 * must be one the processor runs, since it is used here as given.
 */
#include "get_matches/common/line_feeds.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace kinview {

namespace {

// One byte counter per lane, emptied before it can wrap: the compiler turns the inner loop
// into the baseline's vector compares.
std::uint64_t count_portable(const char* bytes, std::size_t size) {
    constexpr std::size_t lanes = 64;
    std::uint64_t count = 0;
    std::size_t i = 0;
    while (size - i >= lanes) {
        // At most 255 rounds, as each adds at most 1 to a byte counter. With 20000 bytes the first
        // pass takes 255 * 64 = 16320, the second 57 * 64 = 3648, and the last 32 go to the byte
        // loop.
        const std::size_t block = std::min<std::size_t>((size - i) / lanes, 255) * lanes;
        unsigned char counters[lanes] = {};
        for (std::size_t j = 0; j < block; j += lanes) {
            for (std::size_t k = 0; k < lanes; ++k) {
                counters[k] = static_cast<unsigned char>(counters[k] + (bytes[i + j + k] == '\n'));
            }
        }
        for (const unsigned char c : counters)
            count += c;
        i += block;
    }
    for (; i < size; ++i)
        count += bytes[i] == '\n';
    return count;
}

KINVIEW_TARGET_AVX2 std::uint64_t count_avx2(const char* bytes, std::size_t size) {
    const __m256i feed = _mm256_set1_epi8('\n');
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (; size - i >= 64; i += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        // Each movemask result passes through uint32_t, or a set top bit would sign-extend into
        // the upper half.
        const auto mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed))) |
            std::uint64_t{
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)))}
                << 32;
        count += static_cast<std::uint64_t>(_mm_popcnt_u64(mask));
    }
    return count + count_portable(bytes + i, size - i);
}

KINVIEW_TARGET_AVX512 std::uint64_t count_avx512(const char* bytes, std::size_t size) {
    const __m512i feed = _mm512_set1_epi8('\n');
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (; size - i >= 64; i += 64) {
        const __m512i block = _mm512_loadu_si512(bytes + i);
        count += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(block, feed)));
    }
    // An empty rest must leave here, since the shift below would be by 64, which is undefined.
    // With 3 bytes left it is by 61 and keeps the low three bits.
    if (i == size) return count;
    // The rest in one masked load, which reads nothing past the text.
    const __mmask64 rest = (~std::uint64_t{0}) >> (64 - (size - i));
    const __m512i block = _mm512_maskz_loadu_epi8(rest, bytes + i);
    return count + static_cast<std::uint64_t>(
                       _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(rest, block, feed)));
}

}  // namespace

std::uint64_t count_line_feeds(VectorLevel level, const char* text, std::size_t size) {
    if (level >= VectorLevel::avx512) return count_avx512(text, size);
    if (level >= VectorLevel::avx2) return count_avx2(text, size);
    return count_portable(text, size);
}

std::size_t last_line_feed(const char* text, std::size_t size) {
    const void* found = ::memrchr(text, '\n', size);
    return found == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text);
}

}  // namespace kinview
