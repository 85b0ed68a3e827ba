#include "get_matches/database/picture_database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
    test_support::ScratchFolder folder;
    struct Case {
        std::string path;
        std::string report;
    };
    for (const Case& c : {
             Case{(folder.path / "missing.json").string(),
                  "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
             Case{folder.path.string(),
                  "Unable to read the file content: Is a directory (os error 21, EISDIR)"},
             Case{folder.write("bad.json", "{\"a\":\"\xFF\"}"),
                  "Unable to read the file content: stream did not contain valid UTF-8 "
                  "(invalid data)"},
             // the UTF-8 check outranks a syntax error that comes before the bad byte
             Case{folder.write("both.json", "{\"a\":1,} \xC3("),
                  "Unable to read the file content: stream did not contain valid UTF-8 "
                  "(invalid data)"},
             Case{folder.write("escaped.json", "{\"a\\n\":\"\xE2\x82\"}"),
                  "Unable to read the file content: stream did not contain valid UTF-8 "
                  "(invalid data)"},
             Case{folder.write("empty.json", ""),
                  "Unable to parse JSON: EOF while parsing a value at line 1 column 0"},
             Case{folder.write("tail.json", "{\"a\":\"x\"} x"),
                  "Unable to parse JSON: trailing characters at line 1 column 11"},
             Case{folder.write("deep.json", std::string(200000, '[')),
                  "Unable to parse JSON: recursion limit exceeded at line 1 column 128"},
         }) {
        EXPECT_EQ(report_of([&] { load_picture_database(c.path); }), c.report);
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
