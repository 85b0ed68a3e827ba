// The command-line parser on its own: which words fill which fields of Args, and which words
// end the run with help, version or a usage error (and with which text).
#include "tool/command_line.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kinview {
namespace {

// The complete help screen under the program name "kinview", compared byte for byte, so a new
// option, a changed default or a shifted column in the parser's help needs the same edit here. The
// raw string begins right after its parenthesis and so has no leading newline; it ends in one
// because the closing delimiter stands on a line of its own.
const std::string help_text = R"(Usage: kinview [OPTIONS] --path-to-json <PATH_TO_JSON>

Options:
  -p, --path-to-json <PATH_TO_JSON>  Location of JSON DB file
  -o, --ord-id <ORD_ID>              Optional ord ID
  -f, --file-hash <FILE_HASH>        Optional file hash
  -t, --top-n <TOP_N>                How many matches to return [default: 20]
      --index                        Whether to index all the pictures in the JSON file
  -r, --result-file <RESULT_FILE>    Location of the result file [default: result.txt]
      --shard <K/N>                  Index only the K-th of N equal parts of the pictures [default: 1/1]
  -h, --help                         Print help
  -V, --version                      Print version
)";

// Builds the whole standard error text around a bare message, so that the case tables hold just
// the part that varies. "unexpected argument '-i' found" becomes the "error: " line, an empty
// line, the usage line, another empty line and the hint. The message may hold line breaks of its
// own, as the ones with a tip do.
std::string usage_error_text(std::string_view message, std::string_view program = "kinview") {
    std::string text = "error: ";
    text += message;
    text += "\n\nUsage: ";
    text += program;
    text += " [OPTIONS] --path-to-json <PATH_TO_JSON>\n\nFor more information, try '--help'.\n";
    return text;
}

// Hands the words to the parser as views. The views point into `words`, which must therefore stay
// alive while the parser runs. The default program name is the one help_text and usage_error_text
// assume.
ParseResult parse(const std::vector<std::string>& words, std::string_view program = "kinview") {
    const std::vector<std::string_view> views(words.begin(), words.end());
    return parse_command_line(program, views);
}

// Sets each word in brackets, so that empty words and stray spaces stay visible in a failure's
// trace: the words "-p" and "" become "[-p] [] ".
std::string show(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += "[" + word + "] ";
    return text;
}

// Fields left out hold what a command line without their options gives.
struct ArgsCase {
    std::vector<std::string> words;
    // The empty default is a mere filler: the rows all name their path, since a command line
    // without it is refused.
    std::string path_to_json{};
    // nullopt stands for an option that was not given, "" for one given with an empty value. The
    // two compare unequal, which is how the rows with empty values tell them apart.
    std::optional<std::string> ord_id{};
    std::optional<std::string> file_hash{};
    // 20 here and result.txt below repeat the defaults printed in help_text; a changed default has
    // to be altered in both places.
    std::uint64_t top_n = 20;
    bool index = false;
    std::string result_file = "result.txt";
};

// Parses each accepted command line and compares the six fields of ArgsCase, also those the row
// leaves at their defaults, so a value that lands in the wrong field fails too. The shard is
// checked in ReadsTheShard.
TEST(ParseCommandLine, FillsArgs) {
    // An attached value starts after the first '=': "--path-to-json=a=b" gives "a=b". After a
    // short option one '=' is dropped if present, so "-pdb.json" and "-p=db.json" give the same
    // path. In "-f-x" the rest of the word is the value, so its '-' starts no option.
    // 18446744073709551615 is the largest 64-bit count; the next number up is among the rejected
    // ones.
    const std::vector<ArgsCase> cases = {
        // Defaults: no ord ID, no file hash, 20, no index, result.txt.
        {.words = {"-p", "db.json"}, .path_to_json = "db.json"},
        {.words = {"--path-to-json", "db.json"}, .path_to_json = "db.json"},
        // Attached values.
        {.words = {"--path-to-json=db.json"}, .path_to_json = "db.json"},
        {.words = {"-pdb.json"}, .path_to_json = "db.json"},
        {.words = {"-p=db.json"}, .path_to_json = "db.json"},
        {.words = {"--path-to-json=a=b"}, .path_to_json = "a=b"},
        // Present and empty is not absent.
        {.words = {"-p", "db", "--ord-id", ""}, .path_to_json = "db", .ord_id = ""},
        {.words = {"-p", "db", "-f", ""}, .path_to_json = "db", .file_hash = ""},
        {.words = {"-p", "db", "--ord-id=", "--file-hash="},
         .path_to_json = "db",
         .ord_id = "",
         .file_hash = ""},
        {.words = {"-p", "", "-r", ""}, .path_to_json = "", .result_file = ""},
        // Count forms.
        {.words = {"-p", "db", "-t", "+7"}, .path_to_json = "db", .top_n = 7},
        {.words = {"-p", "db", "-t", "007"}, .path_to_json = "db", .top_n = 7},
        {.words = {"-p", "db", "-t", "0"}, .path_to_json = "db", .top_n = 0},
        {.words = {"-p", "db", "-t5"}, .path_to_json = "db", .top_n = 5},
        {.words = {"-p", "db", "-t=5"}, .path_to_json = "db", .top_n = 5},
        {.words = {"-p", "db", "--top-n=5"}, .path_to_json = "db", .top_n = 5},
        {.words = {"-p", "db", "--top-n", "18446744073709551615"},
         .path_to_json = "db",
         .top_n = 18446744073709551615u},
        // Everything at once, in any order; both references and the flag may be combined.
        {.words = {"-r", "out.txt", "--index", "-t", "3", "-f", "abc", "-o", "1", "-p", "db"},
         .path_to_json = "db",
         .ord_id = "1",
         .file_hash = "abc",
         .top_n = 3,
         .index = true,
         .result_file = "out.txt"},
        // Values are taken verbatim.
        {.words = {"-p", " ./a b/../c ", "-o", "é", "-f", " AbC "},
         .path_to_json = " ./a b/../c ",
         .ord_id = "é",
         .file_hash = " AbC "},
        // A lone "-" is a value; values starting with '-' can be attached.
        {.words = {"-p", "-", "--ord-id=-5", "-f-x"},
         .path_to_json = "-",
         .ord_id = "-5",
         .file_hash = "-x"},
        // "--" ends the options; nothing after it here.
        {.words = {"-p", "db", "--"}, .path_to_json = "db"},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        ParseResult result = parse(c.words);
        // This has to be a fatal assertion, because std::get<Args> below throws if the result
        // holds something else. The streamed message is evaluated only on failure, so its
        // std::get<ParseStop> is not reached for a result that holds Args.
        ASSERT_TRUE(std::holds_alternative<Args>(result))
            << std::get<ParseStop>(result).standard_error;
        const Args& args = std::get<Args>(result);
        EXPECT_EQ(args.path_to_json, c.path_to_json);
        EXPECT_EQ(args.ord_id, c.ord_id);
        EXPECT_EQ(args.file_hash, c.file_hash);
        EXPECT_EQ(args.top_n, c.top_n);
        EXPECT_EQ(args.index, c.index);
        EXPECT_EQ(args.result_file, c.result_file);
    }
}

// A command line with the K and N it must yield. The rows fill the fields by position, so their
// order matters: "3/8" is followed by 3 for `number` and 8 for `count`.
struct ShardCase {
    std::vector<std::string> words;
    std::uint64_t number;
    std::uint64_t count;
};

// Shards count from 1 and the last one equals the count, so "8/8" is accepted, while "0/4" and
// "5/4" are among the rejected command lines. The two sides convert separately: "+02/007" gives 2
// and 7. The largest 64-bit value is accepted on both sides at once.
TEST(ParseCommandLine, ReadsTheShard) {
    const std::vector<ShardCase> cases = {
        {{"-p", "db"}, 1, 1},  // the whole run by default
        {{"-p", "db", "--index", "--shard", "3/8"}, 3, 8},
        {{"-p", "db", "--index", "--shard=1/1"}, 1, 1},
        {{"-p", "db", "--index", "--shard", "8/8"}, 8, 8},
        // The counts are read as --top-n is: a '+' and leading zeros are allowed.
        {{"-p", "db", "--shard", "+02/007"}, 2, 7},
        {{"-p", "db", "--shard", "18446744073709551615/18446744073709551615"},
         18446744073709551615u,
         18446744073709551615u},
        // Outside index mode it is read all the same, and the query ignores it.
        {{"-p", "db", "-o", "1", "--shard", "2/3"}, 2, 3},
    };
    for (const ShardCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        ParseResult result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<Args>(result))
            << std::get<ParseStop>(result).standard_error;
        const Args& args = std::get<Args>(result);
        EXPECT_EQ(args.shard.number, c.number);
        EXPECT_EQ(args.shard.count, c.count);
    }
}

// A command line to refuse and its bare message, without the "error: " before it and the usage
// text after it, which usage_error_text adds.
struct UsageErrorCase {
    std::vector<std::string> words;
    std::string message;
};

// Each row must stop the parse with status 2, the exact text on standard error and nothing on
// standard output. Beyond the wording, the rows fix which fault is reported when a command line
// has several, so reordering the parser's checks can break them.
TEST(ParseCommandLine, RejectsMalformedCommandLines) {
    // The missing path is reported only if nothing else is wrong: {"-i"} lacks it as well, yet its
    // message is about '-i'.
    const std::string required =
        "the following required arguments were not provided:\n  --path-to-json <PATH_TO_JSON>";
    const std::string invalid_digit = "invalid digit found in string";
    // Puts the reason for a failed conversion into the text for --top-n. The value is quoted as
    // typed, so " 5" keeps its space and "000018446744073709551616" its zeros.
    auto invalid_count = [](std::string_view value, std::string_view reason) {
        return "invalid value '" + std::string(value) +
               "' for '--top-n <TOP_N>': " + std::string(reason);
    };
    // `word` is the whole word as typed, with any attached value: for "--top=5" the message quotes
    // '--top=5', while the tip names plain '--top-n'.
    auto tip = [](std::string_view word, std::string_view similar) {
        return "unexpected argument '" + std::string(word) +
               "' found\n\n  tip: a similar argument exists: '" + std::string(similar) + "'";
    };
    // The text names neither the word nor the option, so one constant serves wherever the bytes
    // occur. The rows use different kinds of fault: \xff occurs nowhere in UTF-8, \xc0\xaf is an
    // overlong form, \xed\xa0\x80 encodes a surrogate and \xe2\x82 lacks its third byte.
    const std::string bad_utf8 = "invalid UTF-8 was detected in one or more arguments";
    // The reason starts with "K: " or "N: " when that side does not convert. A wrong number of
    // slashes or a number out of range has a sentence of its own instead.
    auto invalid_shard = [](std::string_view value, std::string_view reason) {
        return "invalid value '" + std::string(value) +
               "' for '--shard <K/N>': " + std::string(reason);
    };
    // Covers no '/' at all, as in "3", and more than one, as in "1/2/3". With exactly one '/' an
    // empty side counts as a failed conversion, so "/4" gets the K message.
    const std::string not_k_of_n = "expected K/N, two counts separated by one '/'";

    // A separate word that starts with '-' is not taken as a value: "-t" followed by "-1" lacks
    // its value, while "--top-n=-1" reaches the conversion and fails on the digit. "-ob" is the
    // ord ID "b", so the fault in that row is the "-x" after it. After "--" even "-o" is a stray
    // word rather than an option without a value. "0/0" breaks both shard limits and reports N, so
    // N is checked first.
    const std::vector<UsageErrorCase> cases = {
        {{}, required},
        {{"-o", "1", "--index"}, required},
        // Words that are no option, with and without a similar long form.
        {{"-i"}, "unexpected argument '-i' found"},
        {{"-p", "db", "foo"}, "unexpected argument 'foo' found"},
        {{"-p", "db", "-"}, "unexpected argument '-' found"},
        {{"-p", "db", "--", "-o"}, "unexpected argument '-o' found"},
        {{"-p", "db", "--foo"}, "unexpected argument '--foo' found"},
        {{"-p", "db", "-ob", "-x"}, "unexpected argument '-x' found"},
        {{"--top", "5"}, tip("--top", "--top-n")},
        {{"--top=5"}, tip("--top=5", "--top-n")},
        {{"--ordid", "1"}, tip("--ordid", "--ord-id")},
        {{"--indx"}, tip("--indx", "--index")},
        {{"--Index"}, tip("--Index", "--index")},
        {{"--result"}, tip("--result", "--result-file")},
        {{"--vers"}, tip("--vers", "--version")},
        // Missing values, also when the next word is an option.
        {{"-p"}, "a value is required for '--path-to-json <PATH_TO_JSON>' but none was supplied"},
        {{"-p", "db", "--top-n"},
         "a value is required for '--top-n <TOP_N>' but none was supplied"},
        {{"-p", "db", "-o", "-t", "5"},
         "a value is required for '--ord-id <ORD_ID>' but none was supplied"},
        {{"-p", "db", "-t", "-1"},
         "a value is required for '--top-n <TOP_N>' but none was supplied"},
        // The flag takes no value.
        {{"-p", "db", "--index=true"},
         "unexpected value 'true' for '--index' found; no more were expected"},
        {{"-p", "db", "--index="},
         "unexpected value '' for '--index' found; no more were expected"},
        // Repetitions, however each occurrence is spelt.
        {{"-p", "a", "--path-to-json=b"},
         "the argument '--path-to-json <PATH_TO_JSON>' cannot be used multiple times"},
        {{"-p", "db", "--top-n", "5", "--top-n", "6"},
         "the argument '--top-n <TOP_N>' cannot be used multiple times"},
        {{"-p", "db", "-o", "1", "--ord-id", "1"},
         "the argument '--ord-id <ORD_ID>' cannot be used multiple times"},
        {{"-p", "db", "-f", "", "-f", ""},
         "the argument '--file-hash <FILE_HASH>' cannot be used multiple times"},
        {{"-p", "db", "-r", "a", "-r", "a"},
         "the argument '--result-file <RESULT_FILE>' cannot be used multiple times"},
        {{"-p", "db", "--index", "--index"},
         "the argument '--index' cannot be used multiple times"},
        // Counts that do not convert.
        {{"-p", "db", "--top-n=-1"}, invalid_count("-1", invalid_digit)},
        {{"-p", "db", "--top-n=+"}, invalid_count("+", invalid_digit)},
        {{"-p", "db", "-t", "++1"}, invalid_count("++1", invalid_digit)},
        {{"-p", "db", "-t", "1.5"}, invalid_count("1.5", invalid_digit)},
        {{"-p", "db", "-t", " 5"}, invalid_count(" 5", invalid_digit)},
        {{"-p", "db", "-t", "5 "}, invalid_count("5 ", invalid_digit)},
        {{"-p", "db", "-t", "1_000"}, invalid_count("1_000", invalid_digit)},
        {{"-p", "db", "-t", "0x10"}, invalid_count("0x10", invalid_digit)},
        {{"-p", "db", "-t", "five"}, invalid_count("five", invalid_digit)},
        {{"-p", "db", "-t", "18446744073709551616"},
         invalid_count("18446744073709551616", "number too large to fit in target type")},
        {{"-p", "db", "-t", "000018446744073709551616"},
         invalid_count("000018446744073709551616", "number too large to fit in target type")},
        {{"-p", "db", "-t", ""}, invalid_count("", "cannot parse integer from empty string")},
        {{"-p", "db", "-t="}, invalid_count("", "cannot parse integer from empty string")},
        // Shards that are malformed or out of range.
        {{"-p", "db", "--shard", "3"}, invalid_shard("3", not_k_of_n)},
        {{"-p", "db", "--shard", "1/2/3"}, invalid_shard("1/2/3", not_k_of_n)},
        {{"-p", "db", "--shard=1:2"}, invalid_shard("1:2", not_k_of_n)},
        {{"-p", "db", "--shard="}, invalid_shard("", not_k_of_n)},
        {{"-p", "db", "--shard", "/4"},
         invalid_shard("/4", "K: cannot parse integer from empty string")},
        {{"-p", "db", "--shard", "1/"},
         invalid_shard("1/", "N: cannot parse integer from empty string")},
        {{"-p", "db", "--shard", "a/4"}, invalid_shard("a/4", "K: " + invalid_digit)},
        {{"-p", "db", "--shard", "1/ 4"}, invalid_shard("1/ 4", "N: " + invalid_digit)},
        {{"-p", "db", "--shard", "1.5/4"}, invalid_shard("1.5/4", "K: " + invalid_digit)},
        {{"-p", "db", "--shard=-1/4"}, invalid_shard("-1/4", "K: " + invalid_digit)},
        {{"-p", "db", "--shard", "1/18446744073709551616"},
         invalid_shard("1/18446744073709551616", "N: number too large to fit in target type")},
        {{"-p", "db", "--shard", "0/4"}, invalid_shard("0/4", "K must be from 1 to 4")},
        {{"-p", "db", "--shard", "5/4"}, invalid_shard("5/4", "K must be from 1 to 4")},
        {{"-p", "db", "--shard", "1/0"}, invalid_shard("1/0", "N must be at least 1")},
        {{"-p", "db", "--shard", "0/0"}, invalid_shard("0/0", "N must be at least 1")},
        {{"-p", "db", "--shard", "-1/4"},
         "a value is required for '--shard <K/N>' but none was supplied"},
        {{"-p", "db", "--shard"}, "a value is required for '--shard <K/N>' but none was supplied"},
        {{"-p", "db", "--shard", "1/2", "--shard", "2/2"},
         "the argument '--shard <K/N>' cannot be used multiple times"},
        {{"--shrad", "1/2"}, tip("--shrad", "--shard")},
        // Invalid UTF-8 in any word: option, value, attached value, stray word.
        {{"-p", "\xff"}, bad_utf8},
        {{"-p", "db", "-o", "a\xc0\xaf"}, bad_utf8},
        {{"-p", "db", "--file-hash=\xed\xa0\x80"}, bad_utf8},
        {{"-p", "db", "\xe2\x82"}, bad_utf8},
        {{"--\xff"}, bad_utf8},
        // An earlier usage error wins over a later help or version option.
        {{"--top-n", "x", "--help"}, invalid_count("x", invalid_digit)},
        {{"-i", "--version"}, "unexpected argument '-i' found"},
        {{"-p", "\xff", "-h"}, bad_utf8},
    };
    for (const UsageErrorCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        ParseResult result = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<ParseStop>(result));
        const ParseStop& stop = std::get<ParseStop>(result);
        EXPECT_EQ(stop.exit_status, 2);
        EXPECT_EQ(stop.standard_output, "");
        // Both this call and parse rely on their default program name; changing one default
        // without the other fails each row here.
        EXPECT_EQ(stop.standard_error, usage_error_text(c.message));
    }
}

// Help and version end the parse where they stand, with status 0 and their text on standard
// output, and without the otherwise required path. In a cluster of short options the first letter
// decides: "-hV" prints the help and "-Vh" the version.
TEST(ParseCommandLine, ActsOnHelpAndVersionWhenMet) {
    const std::vector<std::vector<std::string>> help_cases = {
        {"--help"},
        {"-h"},
        {"-t", "5", "--help"},
        {"-p", "db", "-o", "1", "-h"},
        {"--help", "--no-such-option", "\xff"},  // later words are never looked at
        {"-hV"},
    };
    for (const auto& words : help_cases) {
        SCOPED_TRACE(show(words));
        ParseResult result = parse(words);
        ASSERT_TRUE(std::holds_alternative<ParseStop>(result));
        const ParseStop& stop = std::get<ParseStop>(result);
        EXPECT_EQ(stop.exit_status, 0);
        EXPECT_EQ(stop.standard_output, help_text);
        EXPECT_EQ(stop.standard_error, "");
    }
    const std::vector<std::vector<std::string>> version_cases = {
        {"--version"}, {"-V"}, {"-p", "db", "--index", "-V"}, {"-Vh"}};
    for (const auto& words : version_cases) {
        SCOPED_TRACE(show(words));
        // Passing another program name shows that the version line does not depend on it; with the
        // default name, a line built from the invoked program would pass unnoticed.
        ParseResult result = parse(words, "renamed");
        ASSERT_TRUE(std::holds_alternative<ParseStop>(result));
        const ParseStop& stop = std::get<ParseStop>(result);
        EXPECT_EQ(stop.exit_status, 0);
        EXPECT_EQ(stop.standard_output, "kinview 0.1.0\n");  // the command, not the file name
        EXPECT_EQ(stop.standard_error, "");
    }
}

// The name handed to the parser must appear in the usage line of the help screen and of an error
// alike. The help is matched by its beginning here; ActsOnHelpAndVersionWhenMet compares the rest.
TEST(ParseCommandLine, NamesTheInvokedProgramInTheUsageLine) {
    ParseResult help = parse({"--help"}, "kv");
    ASSERT_TRUE(std::holds_alternative<ParseStop>(help));
    EXPECT_TRUE(std::get<ParseStop>(help).standard_output.starts_with(
        "Usage: kv [OPTIONS] --path-to-json <PATH_TO_JSON>\n\nOptions:\n"));

    // An empty command line is enough for an error, since it lacks the required path.
    ParseResult error = parse({}, "kv");
    ASSERT_TRUE(std::holds_alternative<ParseStop>(error));
    EXPECT_EQ(std::get<ParseStop>(error).standard_error,
              usage_error_text("the following required arguments were not provided:\n"
                               "  --path-to-json <PATH_TO_JSON>",
                               "kv"));
}

// The name is what follows the last '/', and "kinview" takes its place when that part is empty or
// not valid UTF-8. "bin/" leaves nothing after the slash and falls back; "\xff/kv" has its bad
// byte before the slash and still gives "kv".
TEST(ProgramName, IsTheLastPathComponentWhenUsable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kinview", "kinview"},
        {"./bin/kinview", "kinview"},
        {"/usr/local/bin/kv", "kv"},
        {"é", "é"},
        {"", "kinview"},
        {"bin/", "kinview"},
        {"\xff\xfe", "kinview"},
        {"ok/\xc3", "kinview"},
        {"\xff/kv", "kv"},  // only the last component counts
    };
    // Each pair holds the invocation first and the expected name second.
    for (const auto& [invocation, expected] : cases) {
        SCOPED_TRACE(invocation);
        EXPECT_EQ(program_name_from(invocation), expected);
    }
}

}  // namespace
}  // namespace kinview
