// Plain, slow versions of what the matching core does fast, for the checks to compare with.
//
// Contract: plain_code_points decodes well-formed UTF-8 one scalar value at a time with no
// shortcuts; plain_matching_positions compares the decoded sequences position by position;
// plain_match_list_json writes records with the escaping table of match lists, character by
// character; plain_json_verdict decides by recursive descent, straight from the grammar of
// RFC 8259, whether a UTF-8 text is one JSON value within the nesting and number limits, and
// for some faults exactly where the reader must place them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinview::fuzz {

std::vector<char32_t> plain_code_points(std::string_view text);

std::uint64_t plain_matching_positions(std::string_view reference, std::string_view candidate);

enum class JsonVerdict { accepted, syntax, too_deep, number_out_of_range };

// For the faults whose description and place the model derives itself (hex escapes, the
// surrogate pair's second escape, a runaway exponent): the description and the offset of the
// offending byte, or the text's size when the input ends too early. Empty otherwise.
struct PlainJsonFault {
    std::string_view description;
    std::size_t offset = 0;
};

struct PlainJsonResult {
    JsonVerdict verdict = JsonVerdict::accepted;
    PlainJsonFault exact;
};

PlainJsonResult plain_json_verdict(std::string_view text);

std::string plain_match_list_json(const std::vector<std::pair<std::string, std::uint64_t>>& list);

}  // namespace kinview::fuzz
