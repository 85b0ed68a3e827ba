// The line feeds of a text, with the kernel of a vector level.
//
// Contract: count_line_feeds gives the number of '\n' bytes among `size` bytes, and
// last_line_feed the place of the last one (`size` when there is none); both read only the
// text's own bytes. The vector kernels compare 32 or 64 bytes at a time and add up the
// compares' masks with the bit count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

std::uint64_t count_line_feeds(VectorLevel level, const char* text, std::size_t size);

std::size_t last_line_feed(const char* text, std::size_t size);

}  // namespace kinview
