// Where a reference given by ord ID probably stands: its last occurrence, found by searching
// the file from its end.
//
// Contract: guess_reference looks for the name between quotes as JSON writers commonly write
// it (its bytes as they are, but a quote, a backslash and a control byte, which a file always
// escapes: as `\"`, `\\`, a short escape or `\u00xx`), followed by a colon (whitespace
// allowed) and preceded by '{' or ','. The latest such place is only a guess: the same bytes
// may stand inside a nested object, and the name may also occur written otherwise later on.
// The forward pass verifies it (the member pass reports the true last occurrence's offset and
// value) and a wrong guess costs a second pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_parser.hpp"
#include "get_matches/database/stream_reader.hpp"

namespace kinview {

struct ReferenceGuess {
    bool found = false;
    std::uint64_t offset = 0;  // of the name's opening quote
    bool is_string = false;
    std::uint64_t value_end = 0;  // just past a string value's closing quote
    PaddedText hash;  // decoded, when the value is a valid string; padded for the pass to use
};

ReferenceGuess guess_reference(VectorLevel level, StreamReader& reader, std::string_view ord_id);

}  // namespace kinview
