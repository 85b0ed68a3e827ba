// One member of the database object in any shape the JSON grammar allows, read exactly.
//
// Contract: parse_member reads `"name" : value` from `p` (at the name's opening quote) within
// [p, end), which is followed by zero padding. It answers `complete` with the decoded name,
// whether the value is a string and, if so, its decoded text; `need_more` when the member may
// run past `end` (the caller reads more and asks again); `fault` when the bytes are not valid
// JSON or not UTF-8, or the value nests more than 126 levels. It is never more lenient than
// the JSON reader: strings, numbers, literals and nested values are checked by that reader
// itself, on a copy, so whatever this accepts the reader accepts. A caller that meets a fault
// leaves the report to the reader that reads the whole file.
#pragma once

#include <cstddef>
#include <string_view>

#include "get_matches/common/padded_text.hpp"

namespace kinview {

enum class MemberStatus { complete, need_more, fault };

struct ParsedMember {
    MemberStatus status = MemberStatus::fault;
    const char* after = nullptr;  // just past the value
    std::string_view name;        // in the window or in `name_text`
    bool is_string = false;
    std::string_view hash;  // in the window or in `hash_text`
};

struct MemberScratch {
    PaddedText name_text;
    PaddedText hash_text;
    PaddedText copy;  // what the JSON reader checks
};

// What a parse that needed more bytes had looked at, for the same member parsed again from its
// name's opening quote once more bytes follow (the bytes before stay as they were): the member's
// string value, counted from that quote, opens at `value_open` (0: none noted), and holds no
// closing quote before `scanned`. A long value is then looked through once, not once a read.
struct MemberResume {
    std::size_t value_open = 0;
    std::size_t scanned = 0;
};

// `at_end`: nothing follows `end` in the file, so a member running into it is a fault. With
// `resume`, a parse again of the same member goes on where the one before stopped, and one
// that needs more bytes notes there where it stopped.
ParsedMember parse_member(const char* p, const char* end, bool at_end, MemberScratch& scratch,
                          MemberResume* resume = nullptr);

// The closing quote of the string whose opening quote is at `p`, or null when it lies past
// `end`. Escapes are skipped, nothing is checked.
const char* find_closing_quote(const char* p, const char* end);

// The same, looked for from `from` on (inside the string, with no closing quote before it).
const char* find_closing_quote_from(const char* open, const char* from, const char* end);

// Decodes the string between the quotes at `open` and `close` (exclusive), checking UTF-8,
// control bytes and escapes. The result views the window when nothing needs decoding,
// `into` otherwise. False on a fault.
bool decode_string(const char* open, const char* close, PaddedText& into, PaddedText& copy,
                   std::string_view& out);

}  // namespace kinview
