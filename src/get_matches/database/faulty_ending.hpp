// A database file that its last bytes show faulty, and the pass that proves how much of it is
// sound before its fault is looked for.
//
// Why: a query reads the whole file before it meets junk at its end; when the last bytes show
// that the file cannot be one JSON object, a pass that takes no members and counts the line
// feeds as it goes proves the sound prefix for the fault finder instead, in one read of the file.
//
// Contract: ends_unlike_an_object is true only for a file that is no valid JSON object. It reads
// the file's last `faulty_ending_reach` bytes backwards: the last byte that is not whitespace
// must be a closing brace, and the members before it, as far as those bytes go, must each be a
// string, a colon and a value after a comma (or the object's opening brace); a value that is an
// object or an array ends the reading, which then says false, as it does on a read error.
// prove_sound_prefix leaves in the reader's `sound` how far one pass read the file exactly, with
// the lines counted there (stream_reader.hpp).
#pragma once

#include <cstddef>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/stream_reader.hpp"

namespace kinview {

inline constexpr std::size_t faulty_ending_reach = 4096;

bool ends_unlike_an_object(StreamReader& reader);

void prove_sound_prefix(VectorLevel level, StreamReader& reader);

}  // namespace kinview
