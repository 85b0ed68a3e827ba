// Group-major scoring of the index run.
//
// Contract: score_group takes every prepared hash as a candidate, in index order (the caller
// orders them by ascending byte-wise ord ID), compares it with each picture of the group and
// keeps, per picture, the 20 best candidates: highest match_sum first, equal match_sums in
// candidate order. Because candidates arrive in that order, a newcomer only displaces a kept
// match when it scores strictly more. No record is made per pair.
//
// Two kernels give the same result: an AVX2 one, chosen at run time when the processor has
// AVX2 and POPCNT, and a plain one that every x86-64 runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "get_matches/index_hashes.hpp"

namespace kinview {

inline constexpr std::size_t kept_match_count = 20;

struct TopMatches {
    std::size_t count = 0;
    std::array<std::uint64_t, kept_match_count> match_sums{};
    std::array<std::uint32_t, kept_match_count> candidates{};  // indices into the hashes
};

enum class ScoringKernel { plain, avx2 };

bool avx2_kernel_available();

// The AVX2 kernel where the processor allows it, else the plain one.
ScoringKernel fastest_scoring_kernel();

// `group` holds indices into `hashes`; `tops` gets one entry per picture of the group, in the
// same order. `kernel` must be available.
void score_group(ScoringKernel kernel, const IndexHashes& hashes,
                 std::span<const std::uint32_t> group, std::span<TopMatches> tops);

}  // namespace kinview
