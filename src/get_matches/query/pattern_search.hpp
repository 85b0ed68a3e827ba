// Every place of a short pattern in a text, for the search of a reference's name from the
// file's end.
//
// Contract: find_places appends to `places`, in increasing order, the start of every
// occurrence of `pattern` in `text` (occurrences may overlap); nothing for an empty pattern.
// The vector levels test the pattern's first, second, second-to-last and last bytes at 64
// or 32 places at once and compare only where all four agree, so a name of digits in a file
// of hex hashes is found at close to the speed of reading it. The plain search is what they
// are tested against.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

void find_places(VectorLevel level, std::string_view text, std::string_view pattern,
                 std::vector<std::size_t>& places);

void find_places_plain(std::string_view text, std::string_view pattern,
                       std::vector<std::size_t>& places);

}  // namespace kinview
