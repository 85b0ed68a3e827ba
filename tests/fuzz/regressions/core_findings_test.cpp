// Faults the fuzzers found in the matching core, each as a plain case that fails if the
// fault comes back.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/file_reading.hpp"
#include "get_matches/database/json_value.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/query/get_matches.hpp"

namespace kinview {
namespace {

// A database file in memory, named by its /proc path.
struct MemoryFile {
    int descriptor = memfd_create("core_findings", MFD_CLOEXEC);
    explicit MemoryFile(const std::string& content) {
        EXPECT_EQ(write(descriptor, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
    }
    ~MemoryFile() { close(descriptor); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor); }
};

// Found by the json_reader target: the UTF-8 check ran over the text after escapes had been
// decoded over themselves, where a shortened string leaves stale bytes of its original
// behind (here a lone continuation byte of the é), so a well-formed file was refused.
TEST(CoreFindings, AnEscapeBeforeANonAsciiCharacterLoads) {
    struct Case {
        const char* text;
        const char* ord_id;
        const char* hash;
    };
    for (const Case& c :
         {Case{"{\"a\":\"\\\"\xC3\xA9\"}", "a", "\"\xC3\xA9"},
          Case{"{\"\\u0041\xC3\xA9\":\"\\n\xE2\x82\xAC\"}", "A\xC3\xA9", "\n\xE2\x82\xAC"}}) {
        SCOPED_TRACE(c.text);
        try {
            const PictureDatabase database = read_picture_database(make_text_buffer(c.text));
            ASSERT_EQ(database.pictures.size(), 1u);
            EXPECT_EQ(database.pictures[0].ord_id, c.ord_id);
            EXPECT_EQ(database.pictures[0].hash, c.hash);
        } catch (const Failure& failure) {
            FAIL() << failure_report(failure);
        }
    }
}

// Found by the get_matches target: whether every hash is ASCII (so that scoring may compare
// bytes) was decided on the file's bytes, but a \u escape decodes to a non-ASCII character;
// comparing the bytes C3 A9 62 with "xb" missed the b in second place.
TEST(CoreFindings, EscapedNonAsciiHashesScoreByCodePoint) {
    const MemoryFile database(R"({"a":"\u00e9b","b":"xb","c":"\ud83d\ude00b"})");
    EXPECT_EQ(get_matches(database.path(), std::nullopt, "xb", 3),
              R"([{"ord_id":"b","match_sum":2},{"ord_id":"a","match_sum":1},)"
              R"({"ord_id":"c","match_sum":1}])");
}

// Found by the json_reader target: "-0" read as a signed zero, which write_json writes "0",
// which reads back as an unsigned zero: writing and reading back changed the tree.
TEST(CoreFindings, NegativeZeroSurvivesWritingAndReadingBack) {
    for (const char* text : {"-0", "[-0,0,-0.0]", "{\"a\":-0}"}) {
        SCOPED_TRACE(text);
        const JsonParse first = parse_json(text);
        ASSERT_FALSE(first.error);
        const std::string written = write_json(first.value);
        const JsonParse second = parse_json(written);
        ASSERT_FALSE(second.error) << written;
        EXPECT_EQ(second.value, first.value) << written;
    }
}

}  // namespace
}  // namespace kinview
