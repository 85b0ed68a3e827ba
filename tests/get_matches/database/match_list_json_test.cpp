/*
 * Checks the exact bytes of an encoded match list, and separately those of the string escaping,
 * where a single wrong byte would change what a JSON reader gets back.
 */
#include "get_matches/database/match_list_json.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kinview {
namespace {

TEST(MatchListJson, WritesCompactRecordsInListOrder) {
    EXPECT_EQ(encode_match_list({}), "[]");
    const std::vector<MatchItem> two{{"17", 64}, {"3", 12}};
    EXPECT_EQ(encode_match_list(two),
              R"([{"ord_id":"17","match_sum":64},{"ord_id":"3","match_sum":12}])");
    // An empty id is still written as a string, and the largest 64-bit sum keeps all its digits,
    // which a double would round.
    const std::vector<MatchItem> extremes{{"", 0}, {"x", 18446744073709551615ULL}};
    EXPECT_EQ(encode_match_list(extremes),
              R"([{"ord_id":"","match_sum":0},{"ord_id":"x","match_sum":18446744073709551615}])");
}

TEST(MatchListJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Control characters without a short escape take four lowercase hex digits. DEL and the bytes
    // of UTF-8 text are copied unchanged.
    for (const Case& c : {
             Case{"\"", R"("\"")"},
             Case{"\\", R"("\\")"},
             Case{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
             Case{std::string("\0", 1), R"("\u0000")"},
             Case{"\x1B\x1F\x0B", R"("\u001b\u001f\u000b")"},
             Case{"/\x7F\xC3\xA9", "\"/\x7F\xC3\xA9\""},
             Case{"a\"b\\c", R"("a\"b\\c")"},
         }) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.written);
    }
}

}  // namespace
}  // namespace kinview
