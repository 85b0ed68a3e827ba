// Whether a text is well-formed UTF-8, with the kernel of a vector level.
//
// Contract: utf8_valid accepts exactly what check_utf8 accepts; it only answers yes or no, so
// a caller that reports a fault asks check_utf8 where it lies. The AVX2 kernel skips ASCII
// blocks 32 bytes at a time and checks the others by three table lookups per byte (on the
// previous byte's two nibbles and the current byte's high one), plus a check that the bytes
// a three- or four-byte lead announces are continuations. It reads whole 32-byte blocks, so
// the text must be followed by readable padding (common/padding.hpp); the portable level is
// check_utf8 itself.
#pragma once

#include <cstddef>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

bool utf8_valid(VectorLevel level, const char* text, std::size_t size);

bool utf8_valid_avx2(const char* text, std::size_t size);

}  // namespace kinview
