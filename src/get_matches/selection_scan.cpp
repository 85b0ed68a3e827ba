/*
 * Scores each picture by the number of byte positions where its hash equals the reference, up to
 * the shorter length, and keeps the best in a bounded heap. scan_ascii_pictures chooses a kernel
 * by processor, and both kernels offer a picture only when its score reaches the threshold. Once
 * the heap is full, offer moves that threshold to the worst kept score, so weaker pictures cost
 * one comparison. take_sorted hands the result over at the end.
 */
#include "get_matches/selection_scan.hpp"

#include <immintrin.h>

#include <algorithm>

#include "get_matches/matching_positions.hpp"

namespace kinview {

// With ranks_before as the heap's order, the front is the worst kept record. keep must be at least
// 1, because the else branch reads the front.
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
    // With keep 2 and scores 40 and 37 the threshold is 37. Another 37 must still be offered,
    // since a lower ord ID wins the tie.
    if (heap.size() == keep) threshold = heap.front().match_sum;
}

std::vector<ScoredPicture> BestRecords::take_sorted() {
    std::sort_heap(heap.begin(), heap.end(), ranks_before);
    return std::move(heap);
}

// Processors without AVX2 score with the byte-count kernel of count_matching_positions.
void scan_ascii_pictures_sse2(std::span<const Picture> pictures, std::string_view reference,
                              BestRecords& best) {
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        const std::uint64_t match_sum = count_equal_bytes_sse2(
            reference.data(), picture.hash.data(), std::min(reference.size(), picture.hash.size()));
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
        // For 40 bytes, i is 32 and the mask is 0xFF. The shift stays between 1 and 31, as a shift
        // by 32 would be undefined.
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
