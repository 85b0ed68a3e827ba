#include "get_matches/database/picture_database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <random>

#include "get_matches/common/failure.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

std::map<std::string, std::string> as_map(const PictureDatabase& database) {
    std::map<std::string, std::string> out;
    for (const Picture& picture : database.pictures) {
        EXPECT_FALSE(out.count(std::string(picture.ord_id))) << "repeated " << picture.ord_id;
        out[std::string(picture.ord_id)] =
            has_string_hash(picture) ? "s:" + std::string(picture.hash) : "other";
    }
    return out;
}

PictureDatabase read_text(const std::string& text) {
    return read_picture_database(make_text_buffer(text));
}

std::string report_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure_report(failure);
    }
    return "no failure";
}

TEST(PictureDatabase, KeepsTheLastValueOfARepeatedName) {
    const auto pictures = as_map(read_text(R"({"7":"aa","8":1,"7":"bb","8":"cc","9":"x","9":[]})"));
    EXPECT_EQ(pictures,
              (std::map<std::string, std::string>{{"7", "s:bb"}, {"8", "s:cc"}, {"9", "other"}}));
}

TEST(PictureDatabase, ResolvesManyRepeatsLikeAnOrderedMap) {
    // Enough names that the repeat detection works through its bitmap and its sorted suspects.
    std::mt19937 random(3);
    std::map<std::string, std::string> expected;
    std::string text = "{";
    for (int i = 0; i < 20000; ++i) {
        const std::string name = std::to_string(random() % 9000);
        const std::string hash = std::to_string(i);
        if (i != 0) text += ',';
        text += "\"" + name + "\":\"" + hash + "\"";
        expected[name] = "s:" + hash;
    }
    text += "}";
    EXPECT_EQ(as_map(read_text(text)), expected);
}

TEST(PictureDatabase, DecodesEscapedNamesAndHashes) {
    const auto pictures = as_map(read_text(R"({"\u0037":"\u00e9x","a\"b":"\\"})"));
    EXPECT_EQ(pictures,
              (std::map<std::string, std::string>{{"7", "s:\xC3\xA9x"}, {"a\"b", "s:\\"}}));
}

TEST(PictureDatabase, DecodingInPlaceLeavesTheTextWellFormed) {
    // Decoding shortens the string; what is left behind must not be a stray piece of é.
    const auto pictures = as_map(read_text("{\"a\":\"\\n\xC3\xA9\",\"\\t\xE2\x82\xAC\":\"x\"}"));
    EXPECT_EQ(pictures, (std::map<std::string, std::string>{{"a", "s:\n\xC3\xA9"},
                                                            {"\t\xE2\x82\xAC", "s:x"}}));
}

TEST(PictureDatabase, NestedValuesAreNotPictures) {
    const PictureDatabase database = read_text(R"({"a":{"b":"c","d":["e"]},"f":"g"})");
    EXPECT_TRUE(database.is_object);
    EXPECT_EQ(as_map(database), (std::map<std::string, std::string>{{"a", "other"}, {"f", "s:g"}}));
}

TEST(PictureDatabase, AnyTopLevelValueLoads) {
    for (const char* text : {"[]", "[{\"a\":\"b\"}]", "\"x\"", "3", "null"}) {
        const PictureDatabase database = read_text(text);
        EXPECT_FALSE(database.is_object) << text;
        EXPECT_TRUE(database.pictures.empty()) << text;
    }
}

TEST(PictureDatabase, ReportsEachLoadingStep) {
    // The report, and what it carries as numbers: the system's error, or the place of a fault
    // (line from 1, column in bytes) in the file as it is, whatever its escapes decode to.
    test_support::ScratchFolder folder;
    const std::string utf8_fault =
        "Unable to read the file content: stream did not contain valid UTF-8 (invalid data)";
    struct Case {
        std::string path;
        std::string report;
        int error_number = 0;
        std::uint64_t line = 0;
        std::uint64_t column = 0;
    };
    for (const Case& c : {
             Case{.path = (folder.path / "missing.json").string(),
            .report = "Unable to open the file: No such file or directory (os error 2, "
                      "ENOENT)",
            .error_number = ENOENT},
             Case{.path = folder.path.string(),
             .report = "Unable to read the file content: Is a directory (os error 21, EISDIR)",
             .error_number = EISDIR},
             Case{.path = folder.write("bad.json", "{\"a\":\"\xFF\"}"),
             .report = utf8_fault,
             .line = 1,
             .column = 7},
             // the UTF-8 check outranks a syntax error that comes before the bad byte
             Case{.path = folder.write("both.json", "{\"a\":1,} \xC3("),
             .report = utf8_fault,
             .line = 1,
             .column = 10},
             Case{.path = folder.write("escaped.json", "{\"a\\n\":\"\xE2\x82\"}"),
             .report = utf8_fault,
             .line = 1,
             .column = 9},
             // escaped line feeds and escapes before the fault change neither line nor column
             Case{.path =
                      folder.write("lines.json", "{\n\"a\\n\\n\":\"x\",\n \"b\\u0041\":\"\xFF\"}"),
             .report = utf8_fault,
             .line = 3,
             .column = 13},
             Case{.path = folder.write("empty.json", ""),
             .report = "Unable to parse JSON: EOF while parsing a value at line 1 column 0",
             .line = 1,
             .column = 0},
             Case{.path = folder.write("tail.json", "{\"a\":\"x\"} x"),
             .report = "Unable to parse JSON: trailing characters at line 1 column 11",
             .line = 1,
             .column = 11},
             Case{.path = folder.write("lines_tail.json", "{\"a\":\"x\"}\n\n x"),
             .report = "Unable to parse JSON: trailing characters at line 3 column 2",
             .line = 3,
             .column = 2},
             Case{.path = folder.write("deep.json", std::string(200000, '[')),
             .report = "Unable to parse JSON: recursion limit exceeded at line 1 column 128",
             .line = 1,
             .column = 128},
         }) {
        SCOPED_TRACE(c.path);
        try {
            load_picture_database(c.path);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure_report(failure), c.report);
            EXPECT_EQ(failure.error_number, c.error_number);
            EXPECT_EQ(failure.line, c.line);
            EXPECT_EQ(failure.column, c.column);
        }
        // The loading that leaves repeats unresolved reports the same.
        EXPECT_EQ(report_of([&] { load_picture_occurrences(c.path); }), c.report);
    }
}

TEST(PictureDatabase, TellsWhetherTheTextIsAscii) {
    EXPECT_TRUE(read_text(R"({"a":"x","b":[1,{"c":"d"}]})").is_ascii);
    EXPECT_FALSE(read_text("{\"a\":\"\xC3\xA9\"}").is_ascii);
    EXPECT_FALSE(read_text("{\"\xC3\xA9\\n\":\"x\"}").is_ascii);
    EXPECT_FALSE(read_text(R"({"a":"\u00e9"})").is_ascii);  // ASCII bytes, decoded é
    EXPECT_TRUE(read_text(R"({"a":"\u0041\n"})").is_ascii);
}

TEST(PictureDatabase, LoadsAFileWithTrailingWhitespace) {
    test_support::ScratchFolder folder;
    const std::string path = folder.write("db.json", "{\"a\":\"x\"} \t\r\n\n ");
    EXPECT_EQ(as_map(load_picture_database(path)),
              (std::map<std::string, std::string>{{"a", "s:x"}}));
}

}  // namespace
}  // namespace kinview
