// Scoring: how many positions two hash strings share.
//
// Contract: count_matching_positions walks both texts code point by code point, in step, up
// to the end of the shorter one, and counts the positions holding the same code point. When
// both texts are ASCII this is a byte comparison, done 16 or 32 bytes at a time; the plain
// loops beside the vector kernels are what tests and fuzzers hold them against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kinview {

std::uint64_t count_matching_positions(std::string_view reference, std::string_view candidate);

// Equal bytes among the first `length` bytes of `a` and `b`; picks the widest kernel the
// processor has.
std::uint64_t count_equal_bytes(const char* a, const char* b, std::size_t length);

// The kernels count_equal_bytes chooses from: the plain byte loop (the reference), SSE2
// (every x86-64 has it) and AVX2 (only when the processor reports it).
std::uint64_t count_equal_bytes_plain(const char* a, const char* b, std::size_t length);
std::uint64_t count_equal_bytes_sse2(const char* a, const char* b, std::size_t length);
std::uint64_t count_equal_bytes_avx2(const char* a, const char* b, std::size_t length);
bool processor_has_avx2();

// Code point by code point, for texts that are not both ASCII; both must be well-formed UTF-8.
std::uint64_t count_matching_code_points(std::string_view reference, std::string_view candidate);

}  // namespace kinview
