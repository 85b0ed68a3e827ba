/*
 * Scores the pictures that have a string hash against one reference and offers those that reach
 * the current threshold to the caller's BestRecords. scan_ascii_pictures picks the kernel once per
 * scan, and scan_with is then inlined around that kernel, so the loop makes no choice of processor
 * per picture.
 */
#include "get_matches/query/scoring_scan.hpp"

#include <algorithm>
#include <cstdint>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/padding.hpp"

namespace kinview {

namespace {

// The one scan loop; `count` is the kernel that scores one picture.
template <class Count>
[[gnu::always_inline]] inline void scan_with(std::span<const Picture> pictures,
                                             std::string_view reference, BestRecords& best,
                                             Count count) {
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        // Positions past the shorter text count for nothing, so a hash of 3 bytes scores at most
        // 3.
        const std::uint64_t match_sum = count(reference.data(), picture.hash.data(),
                                              std::min(reference.size(), picture.hash.size()));
        // A score equal to the threshold goes on to `offer`; skipping it here would drop a tie
        // before it is looked at.
        if (match_sum < best.threshold) continue;
        best.offer({match_sum, &picture});
    }
}

// Processors without AVX2 score with the byte-count kernel of count_matching_positions.
struct PortableCount {
    std::uint64_t operator()(const char* a, const char* b, std::size_t length) const {
        return count_equal_bytes_portable(a, b, length);
    }
};

// Whole 32-byte blocks, the last one masked to the bytes that belong to both texts.
static_assert(text_padding >= 32, "a masked block reads up to 31 bytes past a text's end");
struct Avx2MaskedCount {
    // The target attribute stands here and on scan_avx2 alike, since a function built for AVX2 can
    // be inlined only into one that allows it too.
    KINVIEW_TARGET_AVX2 std::uint64_t operator()(const char* a, const char* b,
                                                 std::size_t length) const {
        return count_equal_blocks(a, b, 0, length);
    }
};

void scan_portable(std::span<const Picture> pictures, std::string_view reference,
                   BestRecords& best) {
    scan_with(pictures, reference, best, PortableCount{});
}

KINVIEW_TARGET_AVX2 void scan_avx2(std::span<const Picture> pictures, std::string_view reference,
                                   BestRecords& best) {
    scan_with(pictures, reference, best, Avx2MaskedCount{});
}

}  // namespace

void scan_ascii_pictures(VectorLevel level, std::span<const Picture> pictures,
                         std::string_view reference, BestRecords& best) {
    // Levels above avx2 take this branch as well. The test must come before the call, as a
    // processor without AVX2 would stop at an illegal instruction.
    if (level >= VectorLevel::avx2) {
        scan_avx2(pictures, reference, best);
    } else {
        scan_portable(pictures, reference, best);
    }
}

}  // namespace kinview
