/*
 * Pins down what check_utf8 reports on sound and faulty texts, how describe_utf8_error words that
 * result, and how texts are told to be ASCII and decoded. The result of check_utf8 is passed
 * straight to the description, so the wording depends on the same two numbers that the first test
 * checks.
 */
#include "get_matches/common/utf8.hpp"

#include <gtest/gtest.h>

namespace kinview {
namespace {

// For a faulty text valid_up_to counts the bytes before the fault, and error_length the bytes of
// the bad sequence. A length of 0 with valid false means the text ended inside a sequence: "ab"
// and E2 82 give 2 and 0, while E2 82 followed by "x" gives 0 and 2.
struct Utf8Case {
    std::string text;
    bool valid;
    std::size_t valid_up_to;
    std::size_t error_length;
};

TEST(Utf8, AcceptsWellFormedAndPlacesTheFirstFault) {
    const std::string long_ascii(100, 'x');
    for (const Utf8Case& c : {
             Utf8Case{"", true, 0, 0},
             Utf8Case{long_ascii + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, 109, 0},
             Utf8Case{"\xF4\x8F\xBF\xBF", true, 4, 0},  // U+10FFFF
             Utf8Case{"\xED\x9F\xBF", true, 3, 0},      // U+D7FF
             Utf8Case{"\xC3", false, 0, 0},             // ends inside a sequence
             Utf8Case{"ab\xE2\x82", false, 2, 0},
             Utf8Case{"\xFF", false, 0, 1},
             Utf8Case{"ab\xFF", false, 2, 1},
             Utf8Case{"\xC0\xAF", false, 0, 1},          // overlong lead
             Utf8Case{"\xE0\x80\xAF", false, 0, 1},      // overlong three-byte form
             Utf8Case{"\xED\xA0\x80", false, 0, 1},      // surrogate U+D800
             Utf8Case{"\xF4\x90\x80\x80", false, 0, 1},  // above U+10FFFF
             Utf8Case{"\xF5\x80\x80\x80", false, 0, 1},
             Utf8Case{"\xE2\x82x", false, 0, 2},  // continuation missing
             Utf8Case{"\xF0\x9F\x98x", false, 0, 3},
             Utf8Case{"\x80", false, 0, 1},  // stray continuation
             Utf8Case{long_ascii + "\xC3(", false, 100, 1},
         }) {
        const Utf8Check check = check_utf8(c.text);
        EXPECT_EQ(check.valid, c.valid) << c.text;
        EXPECT_EQ(check.valid_up_to, c.valid_up_to) << c.text;
        EXPECT_EQ(check.error_length, c.error_length) << c.text;
    }
}

TEST(Utf8, DescribesTheFault) {
    EXPECT_EQ(describe_utf8_error(check_utf8("ab\xFF")),
              "2 valid bytes, then an invalid sequence of 1 byte");
    EXPECT_EQ(describe_utf8_error(check_utf8("\xF0\x9F\x98x")),
              "0 valid bytes, then an invalid sequence of 3 bytes");
    // An error length of 0 selects the wording for an incomplete sequence, which names no byte
    // count.
    EXPECT_EQ(describe_utf8_error(check_utf8("\xC3")),
              "0 valid bytes, then an incomplete sequence");
}

TEST(Utf8, TellsAsciiAndDecodesCodePoints) {
    EXPECT_TRUE(is_ascii(std::string(70, 'a')));
    EXPECT_FALSE(is_ascii(std::string(40, 'a') + "\xC3\xA9"));
    EXPECT_TRUE(check_utf8("plain").ascii);
    EXPECT_FALSE(check_utf8("\xC3\xA9").ascii);
    std::vector<char32_t> points;
    // Ten bytes in sequences of one, two, three and four make four code points.
    decode_code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", points);
    EXPECT_EQ(points, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
}

}  // namespace
}  // namespace kinview
