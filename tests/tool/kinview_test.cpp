// The kinview program as a process: exit statuses, what reaches standard output and standard
// error, and how it copes with closed, full and broken standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

using test_support::read_file;
using test_support::write_file;
using ProgramRun = test_support::ChildRun;
using RunOptions = test_support::ChildOptions;
using OutputDestination = test_support::Destination;

namespace fs = std::filesystem;

// The build has to define KINVIEW_PROGRAM as the program to start; without it these tests do not
// compile.
const std::string program = KINVIEW_PROGRAM;

// What follows the message of a usage error when the program runs under its usual name. Runs with
// another invocation name need their own text, as in NamesItselfAfterItsInvocation.
const std::string usage_tail =
    "\n\nUsage: kinview [OPTIONS] --path-to-json <PATH_TO_JSON>\n\n"
    "For more information, try '--help'.\n";

// A fresh directory with the small databases, the working directory of every run.
class KinviewProgram : public ::testing::Test {
  protected:
    // GoogleTest calls this before each test, so a file left by one test cannot be seen by
    // another.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kinview_tool_XXXXXX").string();
        // Fatal, because the writes below need the directory; a fatal failure in SetUp also keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // "e" is a number: it is never ranked and cannot be a reference.
        write_file(directory / "db.json", R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5})");
        // An ord ID that is the empty text.
        write_file(directory / "empty_id.json", R"({"":"zz","a":"az","b":"bb"})");
    }
    // This overload of remove_all throws, so a directory that cannot be removed does not pass
    // unnoticed.
    void TearDown() override { fs::remove_all(directory); }

    // Runs the program inside the test's directory, which is why the tests can use bare names such
    // as db.json and find result.txt there. `options` is a copy, so a caller can reuse its own for
    // several runs; a working directory set by the caller is overwritten.
    ProgramRun run(const std::vector<std::string>& arguments, RunOptions options = {}) {
        options.working_directory = directory.string();
        return test_support::run_child(program, arguments, options);
    }

    fs::path directory;
};

// A command line and what it must print: on standard output for a run that succeeds, on
// standard error for one that stops.
struct Case {
    std::vector<std::string> arguments;
    // For a run that succeeds, the whole output with its newline. For one that stops, the bare
    // message, which the loops of AnswersEachCommandLine frame with a prefix and an ending.
    std::string expected;
};

// The brackets make an empty argument visible in a failure's trace, as "[] ".
std::string show(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += "[" + word + "] ";
    return text;
}

// Sends three tables through one check, sorted by exit status: 0 for answers, 101 for stops of the
// core, 2 for usage errors. A new row belongs in the table of its status, since the table also
// decides which stream must stay empty. The row with both an ord ID and a file hash shows that the
// ord ID decides: "a" scores 4 against itself, where "zzzz" would have put "c" first.
TEST_F(KinviewProgram, AnswersEachCommandLine) {
    // The sums are the positions at which the characters agree with "abcd": "abxd" agrees in
    // three, "ab" in its two, "zzzz" in none.
    const std::string by_a = R"([{"ord_id":"a","match_sum":4},{"ord_id":"b","match_sum":3},)"
                             R"({"ord_id":"d","match_sum":2},{"ord_id":"c","match_sum":0}])"
                             "\n";
    // The first two entries of by_a, as left by a count of 2.
    const std::string a_b_4_3 = R"([{"ord_id":"a","match_sum":4},{"ord_id":"b","match_sum":3}])"
                                "\n";
    // Against "abyy" the pictures a, b and d agree in the first two characters, so three of them
    // tie at 2. With room for two, the list holds a and b, which stand before d in the database.
    const std::string a_b_2_2 = R"([{"ord_id":"a","match_sum":2},{"ord_id":"b","match_sum":2}])"
                                "\n";
    // The reference is the picture whose ord ID is empty, with the hash "zz": it scores 2 against
    // itself, "az" scores 1 for its second character and "bb" scores 0.
    const std::string by_empty_id = R"([{"ord_id":"","match_sum":2},{"ord_id":"a","match_sum":1},)"
                                    R"({"ord_id":"b","match_sum":0}])"
                                    "\n";
    // An empty file hash has no character to compare, so each picture scores 0 but is still
    // listed, in database order.
    const std::string all_zero = R"([{"ord_id":"","match_sum":0},{"ord_id":"a","match_sum":0},)"
                                 R"({"ord_id":"b","match_sum":0}])"
                                 "\n";
    // Also expected for an empty path, which the system refuses with the same ENOENT.
    const std::string missing_file =
        "Unable to open the file: No such file or directory (os error 2, ENOENT)";
    // Status 0, one line on standard output, nothing on standard error.
    const std::vector<Case> printed = {
        {{"-p", "db.json", "-o", "a", "-t", "4"}, by_a},
        {{"--path-to-json=db.json", "--file-hash=abyy", "--top-n=2"}, a_b_2_2},
        {{"-p", "db.json", "-o", "a", "-f", "zzzz", "-t1"},
         R"([{"ord_id":"a","match_sum":4}])"
         "\n"},
        {{"-p", "db.json", "-o", "a", "-t", "0"}, "[]\n"},
        {{"-p", "db.json", "-o", "NOPE"}, "[]\n"},
        // A single query ignores the shard, as index mode ignores the query's options.
        {{"-p", "db.json", "-o", "a", "-t", "2", "--shard", "2/3"}, a_b_4_3},
        // The full 64-bit count reaches the core (an unknown ord ID never looks at it).
        {{"-p", "db.json", "-o", "NOPE", "-t", "18446744073709551615"}, "[]\n"},
        // Present and empty versus absent.
        {{"-p", "empty_id.json", "-o", "", "-t", "3"}, by_empty_id},
        {{"-p", "empty_id.json", "-f", "", "-t", "3"}, all_zero},
        // Help and version, alone and after other options.
        {{"--version"}, "kinview 0.1.0\n"},
        {{"-p", "db.json", "-o", "a", "-V"}, "kinview 0.1.0\n"},
    };
    // Stops of the matching core: status 101, the report on standard error.
    const std::vector<Case> stopped = {
        {{"-p", "empty_id.json"}, "No ord ID or file hash provided"},
        {{"-p", "db.json", "-o", "e"}, "Hash is not string"},
        {{"-p", "missing.json", "-o", "1"}, missing_file},
        {{"-p", "", "-o", "1"}, missing_file},
    };
    // Usage errors: status 2, nothing on standard output, the core never runs.
    const std::vector<Case> refused = {
        {{},
         "the following required arguments were not provided:\n  --path-to-json <PATH_TO_JSON>"},
        {{"-p", "db.json", "-o", "a", "--top"},
         "unexpected argument '--top' found\n\n  tip: a similar argument exists: '--top-n'"},
        {{"-p", "db.json", "-i"}, "unexpected argument '-i' found"},
        {{"-p", "db.json", "-o"},
         "a value is required for '--ord-id <ORD_ID>' but none was supplied"},
        {{"-p", "db.json", "--index=true"},
         "unexpected value 'true' for '--index' found; no more were expected"},
        {{"-p", "db.json", "-o", "a", "-t", "5", "-t", "6"},
         "the argument '--top-n <TOP_N>' cannot be used multiple times"},
        {{"-p", "db.json", "-o", "a", "--top-n=-1"},
         "invalid value '-1' for '--top-n <TOP_N>': invalid digit found in string"},
        {{"-p", "db.json", "--index", "--shard", "5/4"},
         "invalid value '5/4' for '--shard <K/N>': K must be from 1 to 4"},
        {{"-p", "db.json", "-o", "a\xff"}, "invalid UTF-8 was detected in one or more arguments"},
        {{"--top-n", "x", "--help"},
         "invalid value 'x' for '--top-n <TOP_N>': invalid digit found in string"},
    };
    // Runs one case and compares the status and both streams in full. The fatal assertion returns
    // from this lambda alone, so a run killed by a signal fails its own case and the loops go on
    // with the next one.
    const auto expect_run = [&](const Case& c, int status, const std::string& out,
                                const std::string& error) {
        SCOPED_TRACE(show(c.arguments));
        const ProgramRun result = run(c.arguments);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exit_status, status);
        EXPECT_EQ(result.standard_output, out);
        EXPECT_EQ(result.standard_error, error);
    };
    for (const Case& c : printed)
        expect_run(c, 0, c.expected, "");
    // Reports of the core start with the program's name: "Hash is not string" is expected as
    // "kinview: Hash is not string" and a newline.
    for (const Case& c : stopped)
        expect_run(c, 101, "", "kinview: " + c.expected + "\n");
    // Usage errors start with "error: " instead and end with the usage line and the hint.
    for (const Case& c : refused)
        expect_run(c, 2, "", "error: " + c.expected + usage_tail);
}

TEST_F(KinviewProgram, PrintsHelpWithoutTheRequiredOption) {
    // The first element spells out its type because the loop deduces the list's type from it; the
    // bare braces after it give none.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-t", "5", "--help"}}) {
        SCOPED_TRACE(show(arguments));
        const ProgramRun result = run(arguments);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exit_status, 0);
        // The beginning and the end show that the screen arrives whole on standard output; the
        // parser's own tests compare all of its text.
        EXPECT_TRUE(result.standard_output.starts_with(
            "Usage: kinview [OPTIONS] --path-to-json <PATH_TO_JSON>\n\nOptions:\n"))
            << result.standard_output;
        EXPECT_TRUE(
            result.standard_output.ends_with("  -V, --version                      "
                                             "Print version\n"))
            << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
    }
}

// Starts the same program under other names. The usage line must follow the last path component
// and fall back to "kinview" where that is not valid UTF-8, while the version line stays the same.
TEST_F(KinviewProgram, NamesItselfAfterItsInvocation) {
    struct NameCase {
        std::string invocation;
        std::string usage_name;
    };
    const std::vector<NameCase> cases = {
        {"/some/where/kv", "kv"}, {"kinview-copy", "kinview-copy"}, {"bin/\xff", "kinview"}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.invocation);
        RunOptions options;
        options.invocation_name = c.invocation;
        const ProgramRun error = run({"-x"}, options);
        EXPECT_EQ(error.exit_status, 2);
        EXPECT_EQ(error.standard_error,
                  "error: unexpected argument '-x' found\n\nUsage: " + c.usage_name +
                      " [OPTIONS] --path-to-json <PATH_TO_JSON>\n\n"
                      "For more information, try '--help'.\n");
        const ProgramRun version = run({"-V"}, options);
        EXPECT_EQ(version.exit_status, 0);
        EXPECT_EQ(version.standard_output, "kinview 0.1.0\n");
    }
}

// A query accepts -r but has no use for it, so neither the file it names nor the default
// result.txt may appear.
TEST_F(KinviewProgram, SingleQueryCreatesNoFile) {
    const ProgramRun result = run({"-p", "db.json", "-o", "a", "-t", "1", "-r", "x.txt"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(fs::exists(directory / "x.txt"));
    EXPECT_FALSE(fs::exists(directory / "result.txt"));
}

TEST_F(KinviewProgram, DiscardsOutputWhenStandardStreamsAreClosed) {
    // Without reopening, the database would take descriptor 1 and the write would go to it.
    RunOptions closed_output;
    closed_output.standard_output = OutputDestination::closed;
    closed_output.close_standard_input = true;
    const ProgramRun query = run({"-p", "db.json", "-o", "a", "-t", "4"}, closed_output);
    ASSERT_TRUE(query.exited);
    EXPECT_EQ(query.exit_status, 0);
    EXPECT_EQ(query.standard_error, "");
    // This is the text SetUp wrote; a match list that went into the database instead of being
    // dropped would change it.
    EXPECT_EQ(read_file(directory / "db.json"),
              R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5})");

    // Starts from the options above, so standard input, output and error are now closed together.
    // The exit status is then the one sign left of what happened: 101 for the missing database, 2
    // for the unknown option.
    RunOptions all_closed = closed_output;
    all_closed.standard_error = OutputDestination::closed;
    const ProgramRun failure = run({"-p", "missing.json", "-o", "a"}, all_closed);
    ASSERT_TRUE(failure.exited);
    EXPECT_EQ(failure.exit_status, 101);
    const ProgramRun usage_error = run({"--bogus"}, all_closed);
    ASSERT_TRUE(usage_error.exited);
    EXPECT_EQ(usage_error.exit_status, 2);
}

// A match list far larger than one write: the pieces make the same line.
std::string large_database(std::string& expected) {
    // Builds the database and its answer in the same loop, so the two cannot drift apart. Each
    // hash is "ab", so a query for "ab" scores 2 for each picture, and the tied entries are
    // expected in database order.
    std::string database = "{";
    expected = "[";
    for (int i = 0; i < 30000; ++i) {
        // Counting from 100000 keeps the names equally long, from picture100000 to picture129999,
        // so their order as texts is also their order as numbers.
        const std::string name = "picture" + std::to_string(100000 + i);
        database += (i == 0 ? "\"" : ",\"") + name + "\":\"ab\"";
        expected += (i == 0 ? "{\"ord_id\":\"" : ",{\"ord_id\":\"") + name + "\",\"match_sum\":2}";
    }
    // An entry takes 40 characters; with 29999 commas, two brackets and the newline the line comes
    // to 1230002 bytes.
    expected += "]\n";
    return database + "}";
}

// The count equals the number of pictures, so nothing may be cut off. Comparing the full text
// catches a piece that is lost, doubled or out of place.
TEST_F(KinviewProgram, PrintsALargeMatchListAsOneLine) {
    std::string expected;
    write_file(directory / "large.json", large_database(expected));
    const ProgramRun result = run({"-p", "large.json", "-f", "ab", "-t", "30000"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, expected);
    EXPECT_EQ(result.standard_error, "");
}

TEST_F(KinviewProgram, ReportsAFailedWriteToStandardOutput) {
    // large_database needs somewhere to put the expected answer, which plays no part here because
    // the output cannot be delivered.
    std::string unused;
    write_file(directory / "large.json", large_database(unused));
    struct WriteCase {
        OutputDestination destination;
        std::vector<std::string> arguments;
        std::string os_error;
    };
    const std::vector<WriteCase> cases = {
        {OutputDestination::full_device,
         {"-p", "db.json", "-o", "a", "-t", "4"},
         "No space left on device (os error 28, ENOSPC)"},
        {OutputDestination::pipe_without_reader,
         {"-p", "db.json", "-o", "a", "-t", "4"},
         "Broken pipe (os error 32, EPIPE)"},
        // A list written in many pieces is reported once.
        {OutputDestination::full_device,
         {"-p", "large.json", "-f", "ab", "-t", "30000"},
         "No space left on device (os error 28, ENOSPC)"},
        {OutputDestination::pipe_without_reader,
         {"-p", "large.json", "-f", "ab", "-t", "30000"},
         "Broken pipe (os error 32, EPIPE)"},
        // The help screen goes the same way rather than dying of the broken pipe.
        {OutputDestination::pipe_without_reader, {"--help"}, "Broken pipe (os error 32, EPIPE)"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(show(c.arguments));
        RunOptions options;
        options.standard_output = c.destination;
        const ProgramRun result = run(c.arguments, options);
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. A
        // normal exit shows that the program got the error from the write instead and could report
        // it.
        ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_EQ(result.standard_error,
                  "kinview: Unable to write to standard output: " + c.os_error + "\n");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That call needs an
// #if of its own: in the same condition as the `defined` test, a preprocessor without
// __has_feature could not parse it.
#define KINVIEW_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KINVIEW_TEST_UNDER_ASAN 1
#endif
#endif

TEST_F(KinviewProgram, ReportsRunningOutOfMemory) {
#ifdef KINVIEW_TEST_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // Sound, so the loading path reads it (a top-level array, which the stream leaves to it),
    // and too large to read whole in 256 MiB. (A faulty file is reported in a few megabytes.)
    const fs::path huge = directory / "huge.json";
    // Writes one text of 320 << 20 = 335544320 letters between a bracket and quote on either side.
    test_support::write_large_file(huge, "[\"", "a", std::uintmax_t{320} << 20, "\"]");
    RunOptions options;
    // 256 << 20 is 268435456 bytes, less than the text in the file alone, so holding it whole must
    // fail however little else the program uses.
    options.address_space_limit = std::size_t{256} << 20;
    const ProgramRun result = run({"-p", "huge.json", "-o", "1"}, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "kinview: Out of memory\n");
#endif
}

// `pictures` pictures with numeric ord IDs and eight-character hashes over a small alphabet, so
// that every picture has 20 matches to keep and the scores differ.
std::string index_database(int pictures = 25) {
    std::string text = "{";
    // The fixed start value gives the same database in each run. The state carries over from
    // picture to picture, so a smaller database holds the same first pictures as a larger one.
    std::uint32_t state = 12345;
    for (int ord_id = 1; ord_id <= pictures; ++ord_id) {
        std::string hash;
        for (int position = 0; position < 8; ++position) {
            // Unsigned arithmetic wraps at 2^32, which is well defined and part of the generator.
            // The first step turns 12345 into 3554416254.
            state = state * 1103515245u + 12345u;
            // Draws from the upper 16 bits because the low bits of such a generator repeat
            // quickly; the lowest merely alternates. For the first letter 3554416254 >> 16 is
            // 54236, and 54236 % 3 is 2, which picks 'c'.
            hash += "abc"[(state >> 16) % 3];
        }
        // The comma goes before each entry but the first, so none trails before the closing brace.
        if (ord_id > 1) text += ',';
        text += '"';
        text += std::to_string(ord_id);
        text += "\":\"";
        text += hash;
        text += '"';
    }
    return text + "}";
}

// Each line reduced to its ord ID and its match sums in rank order: that much is fixed, while
// the order of the lines and of records with equal sums is not.
std::vector<std::string> rankings(const std::string& result_file) {
    // A line for picture 7 whose records have the sums 8, 5 and 5 is reduced to "7 8 5 5". The ord
    // IDs of the matches are dropped, since ties may come in a different order.
    std::vector<std::string> lines;
    std::istringstream in(result_file);
    for (std::string line; std::getline(in, line);) {
        std::string reduced = line.substr(0, line.find(' '));
        // The records are JSON inside a quoted text, so in the file their quotes carry a
        // backslash, and the marker has to contain it.
        const std::string marker = "\\\"match_sum\\\":";
        for (std::size_t at = line.find(marker); at != std::string::npos;
             at = line.find(marker, at + 1)) {
            // The sum runs from the end of the marker to the next '}', so match_sum must be the
            // last member of its record.
            const std::size_t start = at + marker.size();
            reduced += ' ' + line.substr(start, line.find('}', start) - start);
        }
        lines.push_back(std::move(reduced));
    }
    // Sorting makes two results comparable whatever the order of their lines. It sorts as text,
    // with "10" before "2", which does no harm when both sides are sorted alike.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The search goes on one character after each hit, so overlapping occurrences count separately.
// Given "\n", it counts the lines that are properly ended.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class KinviewIndexMode : public KinviewProgram {
  protected:
    void SetUp() override {
        // The base class has to run first, because it creates the directory that the next line
        // writes into.
        KinviewProgram::SetUp();
        write_file(directory / "index.json", index_database());
    }
};

// Runs the index once whole and once in two shards, then compares the joined results with the
// whole one byte for byte, so the order of the lines and of tied records matters here.
TEST_F(KinviewIndexMode, ShardsAppendedInOrderAreTheWholeRun) {
    // 75 pictures are three index groups; two shards hold two groups and one.
    write_file(directory / "groups.json", index_database(75));
    const ProgramRun whole = run({"-p", "groups.json", "--index", "-r", "whole.txt"});
    ASSERT_EQ(whole.exit_status, 0) << whole.standard_error;
    const std::string expected = read_file(directory / "whole.txt");
    ASSERT_EQ(count_of(expected, "\n"), 75u);

    struct ShardRun {
        std::string shard;
        std::string result_file;
        std::size_t lines;
    };
    std::string appended;
    // The shards run in ascending order because their results are appended as they come. The first
    // takes two groups of 30, which makes 60 lines; the second takes the remaining 75 - 60 = 15.
    for (const ShardRun& c : {ShardRun{"1/2", "one.txt", 60}, ShardRun{"2/2", "two.txt", 15}}) {
        SCOPED_TRACE(c.shard);
        const ProgramRun part =
            run({"-p", "groups.json", "--index", "--shard", c.shard, "-r", c.result_file});
        ASSERT_TRUE(part.exited);
        EXPECT_EQ(part.exit_status, 0) << part.standard_error;
        EXPECT_EQ(part.standard_output, "");
        EXPECT_EQ(part.standard_error, "");
        const std::string lines = read_file(directory / c.result_file);
        EXPECT_EQ(count_of(lines, "\n"), c.lines);
        appended += lines;
    }
    EXPECT_EQ(appended, expected);

    // A shard past the last group writes nothing, but creates its result file as any run does.
    const ProgramRun empty =
        run({"-p", "groups.json", "--index", "--shard=4/4", "-r", "empty.txt"});
    EXPECT_EQ(empty.exit_status, 0) << empty.standard_error;
    EXPECT_EQ(read_file(directory / "empty.txt"), "");

    // Every shard checks the whole database, whichever groups it scores.
    write_file(directory / "bad.json", R"({"1":"ab","2":"cd","x":"ef"})");
    const ProgramRun bad = run({"-p", "bad.json", "--index", "--shard", "2/2", "-r", "bad.txt"});
    EXPECT_EQ(bad.exit_status, 101);
    EXPECT_EQ(bad.standard_error, "kinview: Ord ID is not a number: \"x\"\n");
    // A refused database leaves no result file behind, unlike the shard without groups above,
    // which leaves an empty one.
    EXPECT_FALSE(fs::exists(directory / "bad.txt"));
}

TEST_F(KinviewIndexMode, WritesResultTxtInTheWorkingDirectoryAndPrintsNothing) {
    const ProgramRun result = run({"-p", "index.json", "--index"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");

    const std::string lines = read_file(directory / "result.txt");
    const std::vector<std::string> ranked = rankings(lines);
    ASSERT_EQ(ranked.size(), 25u) << lines;
    EXPECT_EQ(count_of(lines, "\n"), 25u);
    // 20 records per line: the index keeps its own count, not the query's default.
    EXPECT_EQ(count_of(lines, "match_sum"), 25u * 20u);
    for (int ord_id = 1; ord_id <= 25; ++ord_id) {
        const std::string start = std::to_string(ord_id) + " - \"[{\\\"ord_id\\\":";
        // The start must stand at the beginning of the file or right after a newline; otherwise
        // the search for picture 1 would also succeed inside the line of 11 or 21.
        EXPECT_TRUE(lines.starts_with(start) || lines.find("\n" + start) != std::string::npos)
            << "no line for " << ord_id;
    }
}

// The two runs differ in -t, -o and -f and in the name of the result file. Had -t 3 been heeded,
// the lines would hold three sums instead of 20 and the rankings would differ.
TEST_F(KinviewIndexMode, IgnoresTheQueryOptions) {
    const ProgramRun plain = run({"-p", "index.json", "--index", "-r", "plain.txt"});
    const ProgramRun with_query =
        run({"-t", "3", "-p", "index.json", "-o", "1", "--index", "-f", "abc", "-r", "query.txt"});
    ASSERT_EQ(plain.exit_status, 0) << plain.standard_error;
    ASSERT_EQ(with_query.exit_status, 0) << with_query.standard_error;
    EXPECT_EQ(with_query.standard_output, "");
    EXPECT_FALSE(fs::exists(directory / "result.txt"));
    const std::vector<std::string> expected = rankings(read_file(directory / "plain.txt"));
    // Without this check two empty results would count as equal.
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(rankings(read_file(directory / "query.txt")), expected);
}

// Covers a run that cannot open its result file, here because the name belongs to a directory, and
// one that cannot open its database. Both end with 101 and one report on standard error.
TEST_F(KinviewIndexMode, ReportsStopsOfTheIndexRun) {
    fs::create_directory(directory / "a_directory");
    const ProgramRun unwritable = run({"-p", "index.json", "--index", "-r", "a_directory"});
    ASSERT_TRUE(unwritable.exited);
    EXPECT_EQ(unwritable.exit_status, 101);
    EXPECT_EQ(unwritable.standard_output, "");
    EXPECT_EQ(unwritable.standard_error,
              "kinview: Unable to open the result file: Is a directory (os error 21, EISDIR)\n");

    const ProgramRun missing = run({"-p", "missing.json", "--index"});
    EXPECT_EQ(missing.exit_status, 101);
    EXPECT_EQ(missing.standard_error,
              "kinview: Unable to open the file: No such file or directory (os error 2, "
              "ENOENT)\n");
    // No -r was given, so a result file would have had the default name; a missing database must
    // not leave one.
    EXPECT_FALSE(fs::exists(directory / "result.txt"));
}

}  // namespace
}  // namespace kinview
