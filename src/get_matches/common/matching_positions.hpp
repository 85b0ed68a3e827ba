// Scoring: how many positions two hash strings share.
//
// Contract: count_matching_positions walks both texts code point by code point, in step, up
// to the end of the shorter one, and counts the positions holding the same code point. When
// both texts are ASCII this is a byte comparison, done 8 bytes at a time (the portable level's
// 64-bit words) or 32 (AVX2); the plain byte loop beside the kernels is what tests and fuzzers
// hold them against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

std::uint64_t count_matching_positions(std::string_view reference, std::string_view candidate);

// Equal bytes among the first `length` bytes of `a` and `b`, with the kernel of `level`: 64-bit
// words without vector instructions for the portable level, AVX2 above it.
std::uint64_t count_equal_bytes(VectorLevel level, const char* a, const char* b,
                                std::size_t length);

// The plain byte loop (the reference) and the kernels count_equal_bytes chooses from.
std::uint64_t count_equal_bytes_plain(const char* a, const char* b, std::size_t length);
std::uint64_t count_equal_bytes_portable(const char* a, const char* b, std::size_t length);
std::uint64_t count_equal_bytes_avx2(const char* a, const char* b, std::size_t length);

// Code point by code point, for texts that are not both ASCII; both must be well-formed UTF-8.
std::uint64_t count_matching_code_points(std::string_view reference, std::string_view candidate);

}  // namespace kinview
