// The command line of kinview: one table of options, and the parser, help screen, usage line
// and usage errors that all come from it.
//
// Contract: parse_command_line reads the words after the program name from left to right and
// either returns a complete Args or a ParseStop that ends the run (help and version with
// status 0 on standard output, usage errors with status 2 on standard error). Help and version
// act when they are met, so an earlier usage error wins over them. The parser prints nothing
// itself; the driver writes the stop's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "get_matches/index/index_all_pictures.hpp"

namespace kinview {

struct Args {
    std::string path_to_json;
    std::optional<std::string> ord_id;     // absent when not given; may be present and empty
    std::optional<std::string> file_hash;  // likewise
    std::uint64_t top_n = 20;
    bool index = false;
    std::string result_file = "result.txt";
    IndexShard shard;  // index mode only; a single query ignores it, as index mode ignores top_n
};

// Which field of Args an option fills, or which action it stands for.
enum class OptionTarget {
    path_to_json,
    ord_id,
    file_hash,
    top_n,
    index,
    result_file,
    shard,
    help,
    version
};

// text: any word; count: an unsigned decimal count; shard: "K/N", two counts with 1 <= K <= N;
// flag: no value; action: help or version.
enum class OptionValue { text, count, shard, flag, action };

struct OptionSpec {
    OptionTarget target;
    std::string_view long_form;    // without the leading "--"
    char short_form;               // '\0' when the option has none
    std::string_view placeholder;  // empty for flags and actions
    std::string_view help;
    std::string_view default_value;  // empty when there is none to show
    OptionValue value;
};

// In the order of the help screen.
inline constexpr std::array<OptionSpec, 9> option_table{{
    {OptionTarget::path_to_json, "path-to-json", 'p', "PATH_TO_JSON", "Location of JSON DB file",
     "", OptionValue::text},
    {OptionTarget::ord_id, "ord-id", 'o', "ORD_ID", "Optional ord ID", "", OptionValue::text},
    {OptionTarget::file_hash, "file-hash", 'f', "FILE_HASH", "Optional file hash", "",
     OptionValue::text},
    {OptionTarget::top_n, "top-n", 't', "TOP_N", "How many matches to return", "20",
     OptionValue::count},
    {OptionTarget::index, "index", '\0', "", "Whether to index all the pictures in the JSON file",
     "", OptionValue::flag},
    {OptionTarget::result_file, "result-file", 'r', "RESULT_FILE", "Location of the result file",
     "result.txt", OptionValue::text},
    {OptionTarget::shard, "shard", '\0', "K/N",
     "Index only the K-th of N equal parts of the pictures", "1/1", OptionValue::shard},
    {OptionTarget::help, "help", 'h', "", "Print help", "", OptionValue::action},
    {OptionTarget::version, "version", 'V', "", "Print version", "", OptionValue::action},
}};

// A run that ends inside the parser.
struct ParseStop {
    int exit_status = 0;
    std::string standard_output;
    std::string standard_error;
};

using ParseResult = std::variant<Args, ParseStop>;

ParseResult parse_command_line(std::string_view program_name,
                               std::span<const std::string_view> words);

// The last path component of the invocation name when it is valid UTF-8 and not empty,
// otherwise "kinview".
std::string program_name_from(std::string_view invocation);

std::string help_screen(std::string_view program_name);

// "kinview 0.1.0" and a line feed, whatever the invocation name.
std::string version_text();

// "<program> [OPTIONS] --path-to-json <PATH_TO_JSON>"
std::string usage(std::string_view program_name);

// How an option is named in messages: "--top-n <TOP_N>", "--index".
std::string usage_form(const OptionSpec& option);

// Reads an unsigned decimal count: an optional '+', then digits, at most 18446744073709551615.
// Returns the reason on failure: "invalid digit found in string", "number too large to fit in
// target type" or "cannot parse integer from empty string".
std::variant<std::uint64_t, std::string_view> parse_count(std::string_view text);

// Reads a shard "K/N": two counts as parse_count reads them, separated by one '/', with
// 1 <= K <= N. Returns the reason on failure: a count's own reason, or one saying what is out of
// range.
std::variant<IndexShard, std::string> parse_shard(std::string_view text);

// The long form (without "--") that an unknown long option most likely meant, if any is close.
std::optional<std::string_view> similar_long_form(std::string_view name);

}  // namespace kinview
