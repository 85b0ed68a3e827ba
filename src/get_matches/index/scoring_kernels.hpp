// What the scoring kernels share: the group forms they read and how a match is kept.
//
// Contract, direct kernels: a GroupCopy holds the group's hashes back to back, each in
// `width_blocks` 16-byte blocks padded with the group pad. A kernel compares each candidate
// with every picture of the copy over the smaller of the two widths and calls keep_match
// whenever the match_sum reaches that picture's `need` (0 until 20 are kept, then one more
// than the lowest kept).
//
// Contract, bit-sliced kernels: a SlicedGroup holds, for each picture, where in an expanded
// block of SlicedHashes each of its positions finds its digits' vectors (past the picture's
// end: the block's zero vector). A kernel counts, for every block and picture, the matching
// positions of all lanes at once in bit planes, compares them with the picture's need and inserts
// the lanes that reach it into the picture's row, in ascending lane order. Every level's kernel
// runs the same steps (scoring_sliced_kernel.hpp); only the width of a vector differs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// A picture's kept matches while the bit-sliced kernels run: 64-bit keys, best first, the
// match_sum in the high half and the candidate's distance from the last possible index in the
// low half, so a higher key is a better match and, among equal match_sums, the earlier
// candidate. An empty place holds 0, below every key. `need` is the least match_sum that
// enters: 0 while a place is empty, else one more than the last key's, since a later
// candidate loses every tie.
struct SlicedRow {
    std::uint64_t keys[kept_match_count] = {};
    std::uint64_t need = 0;
};

inline constexpr std::uint64_t sliced_key(std::uint64_t match_sum, std::uint32_t candidate) {
    return match_sum << 32 | (0xFFFFFFFFu - candidate);
}

struct SlicedGroup {
    std::size_t size = 0;    // pictures
    std::size_t stride = 0;  // positions per picture and digit, a multiple of slice_chunk
    std::vector<std::uint32_t> offsets;  // picture p, digit j, position k at (p*digits+j)*stride+k:
                                         // a byte offset from the block's start
    std::vector<std::uint64_t> lengths;  // symbols per picture
    std::vector<SlicedRow> rows;
    std::size_t pass_chunks = 1;    // chunks of a block that one pass over the group reads
    std::vector<LaneVector> state;  // count_bits planes per picture, between passes
    std::vector<LaneVector> block;  // the block being scored, expanded (expand_block)
};

// Inserts a key above the row's last: place i takes the larger of its key and the smaller of
// the new key and the key above it, so the keys below the new one move down one place and
// the old last key falls out. Every place depends only on the old row: no chain from one
// place to the next, and no branch on the keys.
inline void insert_key(SlicedRow& row, std::uint64_t key) {
    std::uint64_t above = ~std::uint64_t{0};
#pragma GCC unroll 20
    for (std::uint64_t& place : row.keys) {
        const std::uint64_t old = place;
        place = std::max(old, std::min(above, key));
        above = old;
    }
    const std::uint64_t last = row.keys[kept_match_count - 1];
    row.need = last == 0 ? 0 : (last >> 32) + 1;
}

void score_sliced_portable(const IndexHashes& hashes, SlicedGroup& group);
void score_sliced_avx2(const IndexHashes& hashes, SlicedGroup& group);
void score_sliced_avx512(const IndexHashes& hashes, SlicedGroup& group);

}  // namespace kinview
