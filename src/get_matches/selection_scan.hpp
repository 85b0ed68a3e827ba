// The hot loop of a single query over ASCII hashes: score every picture against the
// reference and offer the few that can enter the result to a bounded best-records set.
//
// Contract: the same records as scoring with count_equal_bytes and offering every picture.
// Blocks of 32 (AVX2) or 16 (SSE2) bytes are compared at once and the last, partial block is
// masked, so both the reference and the hashes must lie in padded memory (a TextBuffer):
// loads may reach up to 31 bytes past a text's end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "get_matches/picture_database.hpp"

namespace kinview {

struct ScoredPicture {
    std::uint64_t match_sum;
    const Picture* picture;
};

// True when `a` ranks before `b`: higher match_sum, then lower byte-wise ord ID.
inline bool ranks_before(const ScoredPicture& a, const ScoredPicture& b) {
    if (a.match_sum != b.match_sum) return a.match_sum > b.match_sum;
    return a.picture->ord_id < b.picture->ord_id;
}

// The best `keep` records offered so far, as a heap whose front is the worst of them.
struct BestRecords {
    std::size_t keep = 0;
    std::vector<ScoredPicture> heap;
    std::uint64_t threshold = 0;  // a record scoring below this cannot enter

    void offer(const ScoredPicture& candidate);
    std::vector<ScoredPicture> take_sorted();  // best first
};

// Each picture with a string hash, scored against `reference` (padded) and offered to `best`
// when it can enter. Picks the AVX2 kernel when the processor has it.
void scan_ascii_pictures(std::span<const Picture> pictures, std::string_view reference,
                         BestRecords& best);
void scan_ascii_pictures_sse2(std::span<const Picture> pictures, std::string_view reference,
                              BestRecords& best);
void scan_ascii_pictures_avx2(std::span<const Picture> pictures, std::string_view reference,
                              BestRecords& best);

}  // namespace kinview
