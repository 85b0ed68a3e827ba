/*
 * Checks that count_matching_positions compares two texts code point by code point, and that the
 * byte counts agree with a plain loop. Pairs with answers worked out by hand come first. Random
 * pairs are then decoded and matched in a simple loop for the expected value, so that test also
 * leans on decode_code_points. The raw bytes of the same pairs go through the byte counts, whose
 * results are held to count_equal_bytes_plain.
 */
#include "get_matches/common/matching_positions.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "get_matches/common/utf8.hpp"

namespace kinview {
namespace {

TEST(CountMatchingPositions, ComparesCodePointsInStep) {
    struct Case {
        std::string reference;
        std::string candidate;
        std::uint64_t expected;
    };
    for (const Case& c : {
             Case{"abcd", "abxd", 3},
             Case{"abc", "abcd", 3},
             Case{"", "abc", 0},
             Case{"abc", "", 0},
             Case{"a\xC3\xA9"
                  "b",
                  "aeb", 2},  // é is one position
             Case{"a\xC3\xA9"
                  "b",
                  "a", 1},
             Case{"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", 2},
             Case{"e\xCC\x81x", "\xC3\xA9x", 0},  // combining accent shifts positions
             Case{"\xC3\xA9", "\xC3\xA8", 0},     // same length, same lead byte
             Case{std::string(70, 'f'), std::string(70, 'f'), 70},
             // Other scripts past the shorter text's end, and within it in either text.
             Case{"abc\xC3\xA9", "abx", 2},
             Case{"ab", "ab\xE2\x82\xAC", 2},
             Case{"a\xC3\xA9"
                  "c",
                  "abcd", 2},
             Case{"abcd",
                  "a\xC3\xA9"
                  "c",
                  2},
         }) {
        EXPECT_EQ(count_matching_positions(c.reference, c.candidate), c.expected)
            << c.reference << " / " << c.candidate;
    }
}

// The vector kernels against plain loops, on random texts of mixed lengths and alphabets.
TEST(CountMatchingPositions, AgreesWithAPlainReferenceOnRandomTexts) {
    const std::vector<std::string> alphabets{"01", "0123456789abcdef", "a\xC3\xA9",
                                             "x\xE2\x82\xAC\xF0\x9F\x98\x80"};
    std::mt19937 random(7);
    // Cuts the alphabet into its characters and strings together 0 to 89 of them, so a text may be
    // empty but never ends inside a character.
    auto random_text = [&](const std::string& alphabet) {
        std::vector<std::string> symbols;
        for (std::size_t i = 0; i < alphabet.size();) {
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(alphabet[i]);
            // The highest lead bytes are tested first, because 0xF0 is also at least 0xE0 and
            // 0xC0. The cast to unsigned char matters where char is signed: there the lead would
            // be negative and each character would fall apart into single bytes.
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            symbols.push_back(alphabet.substr(i, length));
            i += length;
        }
        std::string text;
        const std::size_t count = random() % 90;
        for (std::size_t i = 0; i < count; ++i)
            text += symbols[random() % symbols.size()];
        return text;
    };
    std::vector<char32_t> left;
    std::vector<char32_t> right;
    for (int round = 0; round < 4000; ++round) {
        const std::string a = random_text(alphabets[random() % alphabets.size()]);
        const std::string b = random_text(alphabets[random() % alphabets.size()]);
        decode_code_points(a, left);
        decode_code_points(b, right);
        std::uint64_t expected = 0;
        // Positions past the shorter text have no partner and count as no match.
        for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
            expected += left[i] == right[i] ? 1 : 0;
        }
        ASSERT_EQ(count_matching_positions(a, b), expected) << a << " / " << b;
        // Bytes are compared at equal offsets, wherever characters begin, so this count may differ
        // from expected: C3 A9 against C3 A8 has one equal byte but no equal position.
        const std::size_t bytes = std::min(a.size(), b.size());
        const std::uint64_t plain = count_equal_bytes_plain(a.data(), b.data(), bytes);
        ASSERT_EQ(count_equal_bytes(processor_vector_level(), a.data(), b.data(), bytes), plain);
        ASSERT_EQ(count_equal_bytes_portable(a.data(), b.data(), bytes), plain);
        // Calling this kernel on a processor without its instructions would end the test program,
        // hence the question first.
        if (processor_runs(VectorLevel::avx2)) {
            ASSERT_EQ(count_equal_bytes_avx2(a.data(), b.data(), bytes), plain);
        }
    }
}

}  // namespace
}  // namespace kinview
