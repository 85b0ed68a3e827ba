#include "get_matches/selection_scan.hpp"

#include <immintrin.h>

#include <algorithm>

#include "get_matches/matching_positions.hpp"

namespace kinview {

void BestRecords::offer(const ScoredPicture& candidate) {
    if (heap.size() < keep) {
        heap.push_back(candidate);
        std::push_heap(heap.begin(), heap.end(), ranks_before);
    } else if (ranks_before(candidate, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), ranks_before);
        heap.back() = candidate;
        std::push_heap(heap.begin(), heap.end(), ranks_before);
    } else {
        return;
    }
    if (heap.size() == keep) threshold = heap.front().match_sum;
}

std::vector<ScoredPicture> BestRecords::take_sorted() {
    std::sort_heap(heap.begin(), heap.end(), ranks_before);
    return std::move(heap);
}

namespace {

// 16 bytes of 0xFF then 16 of zero: loaded at offset 16 - n it keeps the first n bytes.
alignas(64) constexpr unsigned char first_bytes_mask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0};

}  // namespace

void scan_ascii_pictures_sse2(std::span<const Picture> pictures, std::string_view reference,
                              BestRecords& best) {
    const char* const ref = reference.data();
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        const std::size_t length = std::min(reference.size(), picture.hash.size());
        const char* const hash = picture.hash.data();
        // Equal bytes give 0xFF; subtracting counts them per lane, and a sum of absolute
        // differences folds the lanes (a lane never passes 255 within one fold).
        std::uint64_t match_sum = 0;
        std::size_t i = 0;
        while (i < length) {
            __m128i lanes = _mm_setzero_si128();
            const std::size_t stop = std::min(length, i + 255 * 16);
            for (; i + 16 <= stop; i += 16) {
                lanes = _mm_sub_epi8(
                    lanes,
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + i))));
            }
            if (i < stop) {  // the last, partial block
                const __m128i keep = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(first_bytes_mask + 16 - (stop - i)));
                const __m128i equal =
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + i)));
                lanes = _mm_sub_epi8(lanes, _mm_and_si128(equal, keep));
                i = stop;
            }
            const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
            match_sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                         static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
        }
        if (match_sum < best.threshold) continue;
        best.offer({match_sum, &picture});
    }
}

__attribute__((target("avx2,popcnt"))) void scan_ascii_pictures_avx2(
    std::span<const Picture> pictures, std::string_view reference, BestRecords& best) {
    const char* const ref = reference.data();
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        const std::size_t length = std::min(reference.size(), picture.hash.size());
        const char* const hash = picture.hash.data();
        std::uint64_t match_sum = 0;
        std::size_t i = 0;
        for (; i + 32 <= length; i += 32) {
            const __m256i equal =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hash + i)));
            match_sum += static_cast<std::uint64_t>(
                _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(equal))));
        }
        if (i < length) {  // the last, partial block: keep the bits of its first bytes
            const __m256i equal =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hash + i)));
            const unsigned keep = (1u << (length - i)) - 1u;
            match_sum += static_cast<std::uint64_t>(
                _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(equal)) & keep));
        }
        if (match_sum < best.threshold) continue;
        best.offer({match_sum, &picture});
    }
}

void scan_ascii_pictures(std::span<const Picture> pictures, std::string_view reference,
                         BestRecords& best) {
    if (processor_has_avx2()) {
        scan_ascii_pictures_avx2(pictures, reference, best);
    } else {
        scan_ascii_pictures_sse2(pictures, reference, best);
    }
}

}  // namespace kinview
