// Property checks over arbitrary input, shared by the libFuzzer targets and the replay test.
//
// Contract: each check takes any bytes and returns normally when the code under test behaved;
// a broken property throws PropertyViolation naming it. The fuzz targets turn that into a
// crash (so libFuzzer keeps the input); the replay test turns it into a test failure. A
// crash, a sanitizer report or an unexpected exception inside the code under test is a
// finding as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kinview::fuzz {

struct PropertyViolation {
    std::string what;
};

[[noreturn]] void violated(std::string what);

inline void require(bool holds, std::string_view what) {
    if (!holds) violated(std::string(what));
}

// The parts of a query check's input (the layout of check_get_matches), or nothing where it
// is too short or its reference text is not UTF-8 (both deliverables hand get_matches UTF-8
// only).
struct QueryInput {
    unsigned char mode;
    unsigned char count;
    std::string_view reference_text;
    std::string_view database;
};
std::optional<QueryInput> split_query_input(std::string_view input);

// A path to the process's one in-memory file, emptied and filled with `contents` on each call
// (the checks run one input at a time, so one file serves them all).
std::string database_file(std::string_view contents);

// Any bytes either load as JSON or fail with one of the reader's descriptions at a line and
// column inside the input; what loads re-encodes with write_json and re-loads to the same
// tree, and the picture database loader agrees with the tree reader.
void check_json_reader(std::string_view input);

// get_matches over arbitrary database bytes and references, held against a plain model.
// Layout: byte 0 picks the reference (none, ord ID, file hash, both; an ord ID from the
// database), byte 1 the count, then the reference text up to the first 0xFF byte, then the
// database bytes.
void check_get_matches(std::string_view input);

// The streaming query against the loading path on the same database file (the layout of
// check_get_matches): whenever it answers, the loading path gives the same text and no
// failure; get_matches gives the loading path's outcome either way.
void check_stream_query(std::string_view input);

// count_matching_positions against a plain decode-and-compare count (the two UTF-8 texts are
// the parts before and after the first 0xFF byte), and the equal-byte kernels against each
// other on the two halves of the input.
void check_matching_positions(std::string_view input);

// The command-line parser over an argument vector (words separated by NUL bytes, the first
// being the invocation name): it ends in Args, help, version or a usage error of the fixed
// shape, and the Args it returns parse back from their canonical words.
void check_command_line(std::string_view input);

}  // namespace kinview::fuzz
