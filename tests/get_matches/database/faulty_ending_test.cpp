// The ending that shows a file faulty: never that of a file that loads, and the common junk
// after an object, before its closing brace or a few members before it.
#include "get_matches/database/faulty_ending.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/file_reading.hpp"
#include "get_matches/database/picture_database.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

using namespace std::string_literals;

// Whether the text loads as an object (the loader takes other values too).
bool loads(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{') return false;
    try {
        read_picture_occurrences(make_text_buffer(text));
    } catch (const Failure&) {
        return false;
    }
    return true;
}

bool ends_faulty(const test_support::ScratchFolder& folder, const std::string& text) {
    const std::string path = folder.file("database.json");
    test_support::write_file(path, text);
    StreamReader reader;
    EXPECT_TRUE(open_stream(reader, path));
    return ends_unlike_an_object(reader);
}

TEST(FaultyEnding, TellsJunkNearTheEndAndNothingElse) {
    struct EndingCase {
        std::string ending;  // after `{` and many members
        bool faulty;
    };
    const std::vector<EndingCase> cases = {
        // what loads
        {.ending = "\"a\":\"b\"}", .faulty = false},
        {.ending = "\"a\" : \"b\" \n}\n\n", .faulty = false},
        {.ending = "\"a\":-0.5e+3,\"b\":10,\"c\":0}", .faulty = false},
        {.ending = "\"a\":true,\"b\":false,\"c\":null}", .faulty = false},
        {.ending = "\"a\":[1,\"x\"],\"b\":{\"c\":2}}", .faulty = false},
        {.ending = "\"a\":\"\\\\\",\"b\":\"x\\\"}\\\\\\\"\"}", .faulty = false},
        {.ending = "\"a\\\"\":\"b\xC3\xA9\x7F, \\\"c\\\":1\"}", .faulty = false},
        {.ending = "\"a\":\"b\"}\t\r\n ", .faulty = false},
        // junk after the object, before its brace, or among the last members
        {.ending = "\"a\":\"b\"}x", .faulty = true},
        {.ending = "\"a\":\"b\"}\n\n  junk\n", .faulty = true},
        {.ending = "\"a\":\"b\"}\xFF", .faulty = true},
        {.ending = "\"a\":\"b\",}", .faulty = true},
        {.ending = "\"a\":\"b\",\n  junk\n}\n", .faulty = true},
        {.ending = "\"a\":\"b\"junk}", .faulty = true},
        {.ending = "\"a\":\"b\",\n  junk,\n  \"c\": \"d\"\n}\n", .faulty = true},
        {.ending = "\"a\":\"b\",junk,\"c\":\"d\",\"e\":1}", .faulty = true},
        {.ending = "\"a\" \"b\"}", .faulty = true},
        {.ending = "\"a\":\"b\"\"c\":\"d\"}", .faulty = true},
        {.ending = "1:\"b\"}", .faulty = true},
        {.ending = "\"a\":01}", .faulty = true},
        {.ending = "\"a\":1.}", .faulty = true},
        {.ending = "\"a\":tru}", .faulty = true},
        {.ending = "\"a\":\"b\nc\"}", .faulty = true},
    };
    const test_support::ScratchFolder folder;
    std::string members;
    for (int i = 0; i < 300; ++i) {
        members.append("\"").append(std::to_string(i)).append("\":\"");
        members.append(40, 'f').append("\",");
    }
    for (const EndingCase& c : cases) {
        for (const std::string& start : {"{"s, "{" + members}) {
            const std::string text = start + c.ending;
            EXPECT_EQ(ends_faulty(folder, text), c.faulty)
                << c.ending << " after " << start.size() << " bytes";
            EXPECT_EQ(loads(text), !c.faulty) << c.ending;
        }
    }
    // What follows too many bytes back is not looked at, nor a fault in a nested value.
    EXPECT_FALSE(ends_faulty(folder, "{\"a\":x," + members + "\"b\":\"c\"}"));
    EXPECT_FALSE(ends_faulty(folder, "{\"a\":[x]}"));
    EXPECT_FALSE(ends_faulty(folder, "{\"a\":\"b\"}   "s + std::string(5000, ' ')));
    EXPECT_TRUE(ends_faulty(folder, "[]"));
    EXPECT_FALSE(ends_faulty(folder, " \n"));
}

// A file that loads as an object never ends faulty, whatever the fuzzers grew.
TEST(FaultyEnding, NeverTellsAFileThatLoads) {
    namespace fs = std::filesystem;
    const test_support::ScratchFolder folder;
    std::size_t inputs = 0;
    for (const char* corpus : {"corpus", "regressions"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(KINVIEW_FUZZ_FOLDER) / corpus)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if (ends_faulty(folder, text)) {
                EXPECT_FALSE(loads(text)) << entry.path();
            }
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace kinview
