// The result file read back: against the index run's own lines, and each fault of a line
// with its report and place.
#include "get_matches/index/result_file_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/database/match_list_json.hpp"
#include "get_matches/index/index_all_pictures.hpp"
#include "get_matches/query/get_matches.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

using test_support::ScratchFolder;

// Reads until the reader returns no line. A Failure passes through to the caller, and the lines
// read before it are dropped.
std::vector<ResultLine> read_all(const std::string& path) {
    ResultFileReader reader;
    open_result_file_to_read(reader, path);
    std::vector<ResultLine> lines;
    while (std::optional<ResultLine> line = read_next_result_line(reader))
        lines.push_back(std::move(*line));
    return lines;
}

TEST(ResultFileReader, ReadsBackWhatTheIndexWrote) {
    // Each line's matches are the picture's own top-20 query.
    ScratchFolder folder;
    std::string database = "{";
    for (int i = 0; i < 300; ++i) {
        if (i != 0) database += ',';
        // Ord IDs are the multiples of 7 and hashes are short digit strings: i = 40 gives
        // "280":"591", as 1600 % 1009 is 591. The hashes differ in length, and many score alike.
        database.append("\"").append(std::to_string(i * 7)).append("\":\"");
        database.append(std::to_string(i * i % 1009)).append("\"");
    }
    const std::string path = folder.write("db.json", database + "}");
    const std::string result = folder.file("result.txt");
    index_all_pictures(path, result);
    const std::vector<ResultLine> lines = read_all(result);
    // Without this count, the loop below would pass on an empty result. The loop itself does not
    // check the order of the lines, since it takes the ord ID from each line it looks at.
    ASSERT_EQ(lines.size(), 300u);
    for (const ResultLine& line : lines) {
        EXPECT_EQ(encode_match_list(line.matches), get_matches(path, line.ord_id, {}, 20))
            << line.ord_id;
    }
}

TEST(ResultFileReader, NamesThatNeedEscapesComeBackDecoded) {
    // A database of one picture may name it anything; its record is escaped twice.
    ScratchFolder folder;
    // The name holds the separator ` - ` itself, followed by a backslash and a quote, so cutting
    // the line at the first separator would split the name. It also has a tab and a two-byte
    // character.
    const std::string name = "a \" - \\\"b\\\\\t\xC3\xA9";
    std::string escaped;
    append_json_string(escaped, name);
    const std::string result = folder.file("result.txt");
    index_all_pictures(folder.write("db.json", "{" + escaped + ":\"xy\"}"), result);
    const std::vector<ResultLine> lines = read_all(result);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ord_id, name);
    ASSERT_EQ(lines[0].matches.size(), 1u);
    EXPECT_EQ(lines[0].matches[0].ord_id, name);
    // The only picture is matched with itself, and both characters of "xy" agree.
    EXPECT_EQ(lines[0].matches[0].match_sum, 2u);
}

// Covers forms that differ from the encoder's own: blanks inside the list and after the closing
// quote, the two keys in either order, and an ord ID that is empty.
TEST(ResultFileReader, LinesAsAPersonMightWriteThem) {
    struct Case {
        std::string line;
        std::string ord_id;
        std::vector<MatchItem> matches;
    };
    for (
        const Case& c : {
            Case{R"(7 - "[]")", "7", {}},
            Case{
                R"(7 - "[ {\"match_sum\": 3, \"ord_id\": \"8\"} ,{\"ord_id\":\"\\u0039\",\"match_sum\":0}]" )",
                "7",
                {{"8", 3}, {"9", 0}}},
            Case{R"( - "[]")", "", {}},
        }) {
        const ResultLine line = parse_result_line(c.line, 1);
        EXPECT_EQ(line.ord_id, c.ord_id) << c.line;
        // Comparing the encoded texts checks the records, their sums and their order at once.
        EXPECT_EQ(encode_match_list(line.matches), encode_match_list(c.matches)) << c.line;
    }
}

// Lines and columns count from 1. A line without the expected shape is reported at column 1, a
// fault in the quoting at the character concerned, and a fault inside the decoded list at column
// 5, where its opening quote stands.
TEST(ResultFileReader, ReportsABadLineWithItsPlace) {
    struct Case {
        std::string content;
        std::string report;
        std::uint64_t line;
        std::uint64_t column;
    };
    // A valid line put before the faulty one shows that the line number counts the lines already
    // read.
    const std::string good = "1 - \"[{\\\"ord_id\\\":\\\"1\\\",\\\"match_sum\\\":4}]\"\n";
    const std::string prefix = "Unable to parse the result file: ";
    // In `3 - "[]" x` the stray x is the tenth character, hence column 10. The case ending in two
    // line feeds has an empty second line, which is refused and not skipped.
    for (const Case& c : {
             Case{good + "2\n",
                  "expected an ord ID, ` - ` and a quoted match list at line 2 column 1", 2, 1},
             Case{good + good + "3 - \"[\n", "EOF while parsing a string at line 3 column 6", 3, 6},
             Case{"3 - \"[]\" x\n", "trailing characters at line 1 column 10", 1, 10},
             Case{"3 - \"[\\x]\"\n", "invalid escape at line 1 column 8", 1, 8},
             Case{"3 - \"[1,]\"\n", "match list: trailing comma at line 1 column 5", 1, 5},
             Case{"3 - \"{}\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[{\\\"ord_id\\\":\\\"1\\\"}]\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[{\\\"ord_id\\\":1,\\\"match_sum\\\":1}]\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[{\\\"ord_id\\\":\\\"1\\\",\\\"match_sum\\\":-1}]\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[{\\\"ord_id\\\":\\\"1\\\",\\\"match_sum\\\":1,\\\"x\\\":2}]\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[[]]\"\n",
                  "match list: not a list of records with an ord_id and a match_sum at line 1 "
                  "column 5",
                  1, 5},
             Case{"3 - \"[]\"\n\n",
                  "expected an ord ID, ` - ` and a quoted match list at line 2 column 1", 2, 1},
             Case{"3\xFF - \"[]\"\n", "invalid UTF-8 at line 1 column 2", 1, 2},
         }) {
        // A fresh folder for each case keeps one case's file from being read by the next.
        ScratchFolder folder;
        try {
            read_all(folder.write("result.txt", c.content));
            ADD_FAILURE() << "no failure: " << c.content;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure_report(failure), prefix + c.report) << c.content;
            // The failure carries the place as fields of its own besides the text, so both are
            // checked.
            EXPECT_EQ(failure.line, c.line) << c.content;
            EXPECT_EQ(failure.column, c.column) << c.content;
        }
    }
}

// A final line feed ends a line and does not start another, so a file may end with or without one.
// An empty file gives no lines and no failure.
TEST(ResultFileReader, TheLastLineMayLackItsLineFeedAndAnEmptyFileHasNone) {
    ScratchFolder folder;
    EXPECT_TRUE(read_all(folder.write("empty.txt", "")).empty());
    const std::vector<ResultLine> lines = read_all(folder.write("r.txt", "5 - \"[]\"\n6 - \"[]\""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].ord_id, "6");
}

TEST(ResultFileReader, LinesLongerThanOneReadAreWhole) {
    ScratchFolder folder;
    std::string content;
    std::vector<MatchItem> matches;
    // Each record takes about 40 bytes once quoted, so a line comes to more than two million
    // bytes.
    for (int i = 0; i < 60000; ++i)
        matches.push_back({std::to_string(i), static_cast<std::uint64_t>(i % 50)});
    std::string list = encode_match_list(matches);
    std::string quoted;
    // The list is encoded first and then quoted as one JSON string, the double escaping that the
    // reader has to undo.
    append_json_string(quoted, list);
    // Several long lines in a row also check that the start of the next line is kept when the end
    // of one is found.
    for (int k = 0; k < 3; ++k) {
        content += std::to_string(k);
        content.append(" - ").append(quoted).append("\n");
    }
    const std::vector<ResultLine> lines = read_all(folder.write("r.txt", content));
    ASSERT_EQ(lines.size(), 3u);
    for (const ResultLine& line : lines)
        EXPECT_EQ(encode_match_list(line.matches), list);
}

// Opening and reading fail with different reports. A missing file fails on opening, whereas a
// folder can be opened for reading and fails with EISDIR at the first read.
TEST(ResultFileReader, AFileThatCannotBeOpenedOrReadCarriesTheSystemError) {
    ScratchFolder folder;
    struct Case {
        std::string path;
        std::string report;
        int error_number;
    };
    for (const Case& c : {
             Case{folder.file("missing.txt"),
                  "Unable to open the result file: No such file or directory (os error 2, ENOENT)",
                  ENOENT},
             Case{folder.path.string(),
                  "Unable to read the result file: Is a directory (os error 21, EISDIR)", EISDIR},
         }) {
        try {
            read_all(c.path);
            ADD_FAILURE() << "no failure: " << c.path;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure_report(failure), c.report);
            // The system's error number is kept in the failure as well, so a caller need not take
            // it from the text.
            EXPECT_EQ(failure.error_number, c.error_number);
        }
    }
}

}  // namespace
}  // namespace kinview
