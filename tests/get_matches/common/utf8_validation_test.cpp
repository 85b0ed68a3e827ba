// The UTF-8 check of every vector level against the plain one (check_utf8).
#include "get_matches/common/utf8_validation.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "get_matches/common/utf8.hpp"
#include "support/test_texts.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using namespace std::string_literals;

using test_support::levels_to_test;
using test_support::padded;

// Sequences the check must accept or refuse, each tried at every offset around a block's
// edge and at the buffer's end (so a sequence is also cut short there).
TEST(Utf8Validation, AgreesWithThePlainCheck) {
    const std::vector<std::string> sequences = {
        "a",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",  // U+10FFFF
        "\xED\x9F\xBF",      // U+D7FF
        "\xEE\x80\x80",      // U+E000
        "\xE0\xA0\x80",      // U+0800, the first three-byte form
        "\xF0\x90\x80\x80",  // U+10000, the first four-byte form
        "\xC2\x80",          // U+0080
        "\xC0\xAF",          // overlong two-byte forms
        "\xC1\xBF",
        "\xE0\x80\xAF",  // overlong three-byte form
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\xAF",  // overlong four-byte forms
        "\xF0\x8F\xBF\xBF",
        "\xED\xA0\x80",  // surrogates
        "\xED\xBF\xBF",
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
        "\xFE",
        "\x80",  // stray continuations
        "\xBF\xBF",
        "\xC3",  // continuations missing
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xE2x\x82",
        "\xC3\xA9\xA9",  // one continuation too many
        "\xF0\x9F\x98\x80\x80",
    };
    for (const std::string& sequence : sequences) {
        for (std::size_t before = 0; before < 70; ++before) {
            for (const std::string& after :
                 {""s, "b"s, "\xC3\xA9"s, std::string(40, 'c'), std::string(130, 'c')}) {
                const std::string text = std::string(before, 'x') + sequence + after;
                const std::vector<char> buffer = padded(text);
                // The same text after an open sequence that is not its own.
                const std::vector<char> behind = padded("\xF0\x9F\x98" + text);
                const bool plain = check_utf8(text).valid;
                for (const VectorLevel level : levels_to_test()) {
                    EXPECT_EQ(utf8_valid(level, buffer.data(), text.size()), plain)
                        << vector_level_name(level) << ": " << before << " bytes, then " << sequence
                        << after;
                    EXPECT_EQ(utf8_valid(level, behind.data() + 3, text.size()), plain)
                        << vector_level_name(level) << ": behind, " << before << " bytes, then "
                        << sequence << after;
                }
            }
        }
    }
}

// Random mixtures of every sequence length and of faults, at lengths up to several blocks,
// the last rounds past the stretch after which the kernel looks at its errors.
TEST(Utf8Validation, AgreesOnRandomTexts) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
        "\x80", "\xED\xA0\x80", "\xC3",         "\xF4\x90\x80\x80"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t length = random() % (round < 3800 ? 120 : 800);
        const bool faulty = random() % 2 == 0;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % (faulty && random() % 16 == 0 ? pieces.size() : 5)];
        const std::vector<char> buffer = padded(text);
        const bool plain = check_utf8(text).valid;
        for (const VectorLevel level : levels_to_test())
            EXPECT_EQ(utf8_valid(level, buffer.data(), text.size()), plain) << text;
    }
}

}  // namespace
}  // namespace kinview
