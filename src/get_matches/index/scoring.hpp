// Group-major scoring of the index run.
//
// Contract: score_group takes every prepared hash as a candidate, in index order (the caller
// orders them by ascending byte-wise ord ID), compares it with each picture of the group and
// keeps, per picture, the 20 best candidates: highest match_sum first, equal match_sums in
// candidate order. Because candidates arrive in that order, a newcomer only displaces a kept
// match when it scores strictly more. No record is made per pair.
//
// Every kernel gives the same result, at the level the caller passes. Hashes laid out in bit
// slices go to the bit-sliced kernel, written once (scoring_sliced_kernel.hpp) and compiled for
// each level: AVX-512, AVX2 and portable (64-bit words). Hashes too long or too varied for the
// slices go to a direct kernel: the AVX2 one at the AVX2 and AVX-512 levels, and a portable
// one (SWAR: several symbols per 64-bit word) that every x86-64 runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/index/hash_layout.hpp"

namespace kinview {

inline constexpr std::size_t kept_match_count = 20;

// A picture's kept matches, best first.
struct KeptMatches {
    std::size_t count = 0;
    std::array<std::uint64_t, kept_match_count> match_sums{};
    std::array<std::uint32_t, kept_match_count> candidates{};  // indices into the hashes
};

// `group` holds indices into `hashes`; `tops` gets one entry per picture of the group, in the
// same order. The processor must run `level`.
void score_group(VectorLevel level, const IndexHashes& hashes, std::span<const std::uint32_t> group,
                 std::span<KeptMatches> tops);

}  // namespace kinview
