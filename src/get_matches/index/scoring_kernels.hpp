// What the scoring kernels share: the group copy they read and how a match is kept.
//
// Contract: a GroupCopy holds the group's hashes back to back, each in `width_blocks` 16-byte
// blocks padded with the group pad. A kernel compares each candidate with every picture of
// the copy over the smaller of the two widths and calls keep_match whenever the match_sum
// reaches that picture's `need` (0 until 20 are kept, then one more than the lowest kept).
#pragma once

#include <cstddef>
#include <cstdint>

#include "get_matches/index/hash_layout.hpp"
#include "get_matches/index/scoring.hpp"

namespace kinview {

struct GroupCopy {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;  // pictures
    std::uint64_t width_blocks = 0;
    std::uint64_t max_length = 0;  // symbols of the group's longest hash
};

// Inserts the candidate after every kept match that scores at least as much, drops the 21st
// and updates `need`.
inline void insert_match(KeptMatches& top, std::uint64_t& need, std::uint64_t match_sum,
                         std::uint32_t candidate) {
    std::size_t i = top.count < kept_match_count ? top.count++ : kept_match_count - 1;
    for (; i > 0 && top.match_sums[i - 1] < match_sum; --i) {
        top.match_sums[i] = top.match_sums[i - 1];
        top.candidates[i] = top.candidates[i - 1];
    }
    top.match_sums[i] = match_sum;
    top.candidates[i] = candidate;
    if (top.count == kept_match_count) need = top.match_sums[kept_match_count - 1] + 1;
}

// The same out of line, for kernels whose hot loop would lose registers to it.
[[gnu::noinline]] void keep_match(KeptMatches& top, std::uint64_t& need, std::uint64_t match_sum,
                                  std::uint32_t candidate);

void score_candidates_swar(const GroupCopy& group, const IndexHashes& hashes, std::uint64_t* need,
                           KeptMatches* tops);

void score_candidates_avx2(const GroupCopy& group, const IndexHashes& hashes, std::uint64_t* need,
                           KeptMatches* tops);

}  // namespace kinview
