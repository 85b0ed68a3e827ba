#include "get_matches/common/matching_positions.hpp"

#include <immintrin.h>

#include <algorithm>

#include "get_matches/common/byte_words.hpp"
#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/common/utf8.hpp"

namespace kinview {

namespace {

// Equal bytes compare to 0xFF (-1); subtracting the comparison counts them per lane, and a
// sum of absolute differences against zero folds the lanes. A lane holds at most 255, so a
// width's record counts runs of at most 255 blocks. Written once over the record; the bytes
// past the last whole block are left for the caller, from `i`.
template <class Width>
[[gnu::always_inline]] inline std::uint64_t count_equal_blocks_of(const char* a, const char* b,
                                                                  std::size_t length,
                                                                  std::size_t& i) {
    std::uint64_t count = 0;
    while (i + Width::width <= length) {
        const std::size_t blocks = std::min<std::size_t>((length - i) / Width::width, 255);
        count += Width::count_run(a + i, b + i, blocks);
        i += blocks * Width::width;
    }
    return count;
}

// The AVX2 kernel's last blocks, 16 bytes at a time.
struct HalfAvx2Width {
    static constexpr std::size_t width = 16;
    static std::uint64_t count_run(const char* a, const char* b, std::size_t blocks) {
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t k = 0; k < blocks * width; k += width) {
            lanes = _mm_sub_epi8(
                lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
};

struct Avx2Width {
    static constexpr std::size_t width = 32;
    KINVIEW_TARGET_AVX2 static std::uint64_t count_run(const char* a, const char* b,
                                                       std::size_t blocks) {
        __m256i lanes = _mm256_setzero_si256();
        for (std::size_t k = 0; k < blocks * width; k += width)
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(load_block(a + k), load_block(b + k)));
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        const __m128i folded =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded)) +
               static_cast<std::uint64_t>(_mm_extract_epi16(folded, 4));
    }
};

std::uint64_t count_equal_bytes_half_avx2(const char* a, const char* b, std::size_t length) {
    std::size_t i = 0;
    const std::uint64_t count = count_equal_blocks_of<HalfAvx2Width>(a, b, length, i);
    return count + count_equal_bytes_plain(a + i, b + i, length - i);
}

}  // namespace

// Words of eight bytes, summed per byte over a block of eight words (at most 64 in each byte of
// the sums) before the bytes are added together.
std::uint64_t count_equal_bytes_portable(const char* a, const char* b, std::size_t length) {
    using namespace byte_words;
    std::uint64_t count = 0;
    std::size_t i = 0;
    while (i + 8 <= length) {
        std::uint64_t sums = 0;
        for (const std::size_t block_end = std::min(length, i + 64); i + 8 <= block_end; i += 8)
            sums += equal_bytes(load(a + i), load(b + i)) >> 7;
        count += total(sums);
    }
    return count + count_equal_bytes_plain(a + i, b + i, length - i);
}

KINVIEW_TARGET_AVX2 std::uint64_t count_equal_bytes_avx2(const char* a, const char* b,
                                                         std::size_t length) {
    std::size_t i = 0;
    const std::uint64_t count = count_equal_blocks_of<Avx2Width>(a, b, length, i);
    return count + count_equal_bytes_half_avx2(a + i, b + i, length - i);
}

std::uint64_t count_equal_bytes_plain(const char* a, const char* b, std::size_t length) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < length; ++i)
        count += a[i] == b[i] ? 1 : 0;
    return count;
}

std::uint64_t count_equal_bytes(VectorLevel level, const char* a, const char* b,
                                std::size_t length) {
    return level >= VectorLevel::avx2 ? count_equal_bytes_avx2(a, b, length)
                                      : count_equal_bytes_portable(a, b, length);
}

std::uint64_t count_matching_code_points(std::string_view reference, std::string_view candidate) {
    // Decodes in step without materialising either text. A well-formed sequence's length
    // follows from its first byte, and two equal code points have equal encodings, so
    // comparing the encoded sequences is comparing the code points.
    std::uint64_t count = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < reference.size() && j < candidate.size()) {
        const std::size_t left = utf8_sequence_length(static_cast<unsigned char>(reference[i]));
        const std::size_t right = utf8_sequence_length(static_cast<unsigned char>(candidate[j]));
        if (left == right && reference.compare(i, left, candidate, j, right) == 0) ++count;
        i += left;
        j += right;
    }
    return count;
}

std::uint64_t count_matching_positions(std::string_view reference, std::string_view candidate) {
    // Only the bytes both texts have are compared: when those are ASCII in both, the shorter
    // text has that many code points and the longer at least as many, whatever lies beyond,
    // so a long reference is not scanned whole for each short candidate.
    const std::size_t common = std::min(reference.size(), candidate.size());
    if (is_ascii(reference.substr(0, common)) && is_ascii(candidate.substr(0, common))) {
        return count_equal_bytes(processor_vector_level(), reference.data(), candidate.data(),
                                 common);
    }
    return count_matching_code_points(reference, candidate);
}

}  // namespace kinview
