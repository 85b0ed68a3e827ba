// The scoring kernels against the plain rule: every candidate scored with
// count_matching_positions, the list stably sorted by match_sum (highest first) and cut to 20.
// Random hashes of mixed lengths and alphabets; each case also states which layout it
// exercises, so that every kernel path is covered on this machine.
#include "get_matches/index/scoring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/index/hash_layout.hpp"
#include "support/test_texts.hpp"

namespace kinview {
namespace {

using test_support::append_utf8;

struct ScoringCase {
    const char* name = "";
    std::u32string alphabet;       // drawn from uniformly
    std::size_t unique_every = 0;  // when not 0: every this-many positions a code point used once
    std::size_t pictures = 0;
    std::size_t min_length = 0;
    std::size_t max_length = 0;
    unsigned symbol_size = 1;  // the layout the case must produce
    unsigned digits = 0;       // of the bit slices; 0: the direct kernels
    unsigned digit_bits = 0;   // when not 0: the bits of a digit in the slices' planes
    std::size_t slice_budget = SIZE_MAX;
};

std::vector<std::string> random_hashes(const ScoringCase& c, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> length(c.min_length, c.max_length);
    std::uniform_int_distribution<std::size_t> symbol(0, c.alphabet.size() - 1);
    std::vector<std::string> hashes(c.pictures);
    char32_t unique = 0x4E00;
    for (std::string& hash : hashes) {
        const std::size_t n = length(random);
        for (std::size_t k = 0; k < n; ++k) {
            if (c.unique_every != 0 && k % c.unique_every == 0) {
                if (unique == 0xD800) unique = 0xE000;  // no surrogates
                append_utf8(hash, unique++);
            } else {
                append_utf8(hash, c.alphabet[symbol(random)]);
            }
        }
    }
    // Near-duplicates, so that long lists of ties and full-length matches occur.
    for (std::size_t i = 1; i < hashes.size(); i += 7)
        hashes[i] = hashes[i - 1];
    for (std::size_t i = 3; i < hashes.size(); i += 11) {
        // Half of the one before, cut where a character starts.
        std::size_t cut = hashes[i - 1].size() / 2;
        while (cut > 0 && (static_cast<unsigned char>(hashes[i - 1][cut]) & 0xC0) == 0x80)
            --cut;
        hashes[i] = hashes[i - 1].substr(0, cut);
    }
    return hashes;
}

KeptMatches reference_top(const std::vector<Picture>& pictures, std::size_t picture) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    for (std::uint32_t c = 0; c < pictures.size(); ++c) {
        all.push_back({count_matching_positions(pictures[picture].hash, pictures[c].hash), c});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    KeptMatches top;
    top.count = std::min(all.size(), kept_match_count);
    for (std::size_t k = 0; k < top.count; ++k) {
        top.match_sums[k] = all[k].first;
        top.candidates[k] = all[k].second;
    }
    return top;
}

void PrintTo(const ScoringCase& c, std::ostream* out) {
    *out << c.name;
}

// Every case runs at every vector level; a level that this processor lacks is reported as
// skipped.
class ScoringKernels : public ::testing::TestWithParam<std::tuple<ScoringCase, VectorLevel>> {};

TEST_P(ScoringKernels, AgreeWithThePlainRule) {
    const auto& [c, kernel] = GetParam();
    if (!processor_runs(kernel)) {
        GTEST_SKIP() << "this processor does not run the " << vector_level_name(kernel)
                     << " kernels";
    }
    const std::vector<std::string> texts = random_hashes(c, 7);
    std::vector<Picture> pictures;
    for (const std::string& text : texts)
        pictures.push_back({text, text});
    const IndexHashes hashes = prepare_index_hashes(pictures, c.slice_budget);
    ASSERT_EQ(hashes.symbol_size, c.symbol_size);
    ASSERT_EQ(hashes.sliced.digits, c.digits);
    if (c.digit_bits != 0) {
        ASSERT_EQ(hashes.sliced.digit_bits, c.digit_bits);
    }

    // Groups of 30 and a short last one, as the run makes them, in a shuffled order.
    std::vector<std::uint32_t> order(pictures.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    std::vector<KeptMatches> tops(30);
    for (std::size_t start = 0; start < order.size(); start += 30) {
        const auto group =
            std::span(order).subspan(start, std::min<std::size_t>(30, order.size() - start));
        std::vector<KeptMatches> expected;
        for (std::uint32_t p : group)
            expected.push_back(reference_top(pictures, p));
        const auto group_tops = std::span(tops).first(group.size());
        score_group(kernel, hashes, group, group_tops);
        for (std::size_t p = 0; p < group.size(); ++p) {
            SCOPED_TRACE("picture " + std::to_string(group[p]));
            ASSERT_EQ(group_tops[p].count, expected[p].count);
            EXPECT_EQ(group_tops[p].match_sums, expected[p].match_sums);
            EXPECT_EQ(group_tops[p].candidates, expected[p].candidates);
        }
    }
}

const std::u32string hex = U"0123456789abcdef";
// ASCII, two-, three- and four-byte characters, and a combining accent.
const std::u32string mixed = U"abcd01\"\\\x01\x7f\u00e9\u0301\u4e2d\u20ac\U0001F600\U0001D11E";

std::u32string printable_ascii() {
    std::u32string out;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        out += c;
    return out;
}

std::u32string many_code_points(std::size_t count) {
    std::u32string out;
    for (char32_t c = 0x100; out.size() < count; ++c)
        out += c;
    return out;
}

const ScoringCase scoring_cases[] = {
    {.name = "Hex16",
     .alphabet = hex,
     .pictures = 100,
     .min_length = 16,
     .max_length = 16,
     .digits = 2},
    {.name = "Hex64",
     .alphabet = hex,
     .pictures = 95,
     .min_length = 64,
     .max_length = 64,
     .digits = 2},
    // More than one block of 512 lanes, the last one partly empty.
    {.name = "Hex64ManyBlocks",
     .alphabet = hex,
     .pictures = 1100,
     .min_length = 64,
     .max_length = 64,
     .digits = 2},
    {.name = "TwoLettersManyTies",
     .alphabet = U"ab",
     .pictures = 70,
     .max_length = 12,
     .digits = 1},
    {.name = "EightLettersOneDigit",
     .alphabet = U"abcdefgh",
     .pictures = 600,
     .max_length = 100,
     .digits = 1},
    {.name = "TwoLettersManyTiesManyBlocks",
     .alphabet = U"ab",
     .pictures = 1300,
     .max_length = 40,
     .digits = 1},
    {.name = "MixedLengthsUpTo255",
     .alphabet = hex,
     .pictures = 90,
     .max_length = 255,
     .digits = 2},
    {.name = "NonAsciiMixedLengths",
     .alphabet = mixed,
     .pictures = 80,
     .max_length = 70,
     .digits = 2},
    {.name = "LongerThan255",
     .alphabet = hex,
     .pictures = 40,
     .min_length = 250,
     .max_length = 300,
     .digits = 2},
    {.name = "EveryWidthUpToEightBlocks",
     .alphabet = hex,
     .pictures = 60,
     .max_length = 300,
     .digits = 2},
    {.name = "LongestSliced",
     .alphabet = hex,
     .pictures = 40,
     .min_length = 900,
     .max_length = 1023,
     .digits = 2},
    {.name = "TwoDigitSymbols",
     .alphabet = many_code_points(256),
     .pictures = 60,
     .max_length = 90,
     .symbol_size = 2,
     .digits = 2},
    {.name = "ThreeDigitSymbols",
     .alphabet = many_code_points(2000),
     .unique_every = 3,
     .pictures = 200,
     .max_length = 40,
     .symbol_size = 2,
     .digits = 3},
    // Digits of a base that is no power of two, whose codes fill two and three bytes: base 8
    // in 9 planes, base 10 in 8, base 35 or so in 18.
    {.name = "FourHundredSymbols",
     .alphabet = many_code_points(400),
     .pictures = 100,
     .min_length = 60,
     .max_length = 64,
     .symbol_size = 2,
     .digits = 3,
     .digit_bits = 3},
    {.name = "PrintableAscii",
     .alphabet = printable_ascii(),
     .pictures = 100,
     .min_length = 60,
     .max_length = 64,
     .digits = 2,
     .digit_bits = 4},
    {.name = "SixBitDigits",
     .alphabet = hex,
     .unique_every = 1,
     .pictures = 900,
     .min_length = 50,
     .max_length = 60,
     .symbol_size = 2,
     .digits = 3,
     .digit_bits = 6},
    // Blocks whose lanes end at many positions, and empty hashes among them.
    {.name = "MixedLengthsManyBlocks",
     .alphabet = U"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/",
     .pictures = 1200,
     .max_length = 70,
     .digits = 2,
     .digit_bits = 3},
    {.name = "TooLongForSlices",
     .alphabet = mixed,
     .unique_every = 2,
     .pictures = 100,
     .min_length = 1900,
     .max_length = 2100,
     .symbol_size = 4,
     .digits = 0},
    {.name = "OverTheSliceBudget",
     .alphabet = hex,
     .pictures = 90,
     .max_length = 100,
     .digits = 0,
     .slice_budget = 1000},
    {.name = "AsciiTooLongForSlices",
     .alphabet = hex,
     .pictures = 40,
     .min_length = 1024,
     .max_length = 1100,
     .digits = 0},
    {.name = "TwoByteSymbolsOverTheSliceBudget",
     .alphabet = many_code_points(300),
     .pictures = 60,
     .max_length = 90,
     .symbol_size = 2,
     .digits = 0,
     .slice_budget = 1000},
    {.name = "FewerThanTwenty",
     .alphabet = hex,
     .pictures = 12,
     .min_length = 3,
     .max_length = 9,
     .digits = 2},
    {.name = "OnePicture",
     .alphabet = hex,
     .pictures = 1,
     .min_length = 5,
     .max_length = 5,
     .digits = 1},
    {.name = "AllEmpty", .alphabet = hex, .pictures = 30, .max_length = 0, .digits = 1},
};

INSTANTIATE_TEST_SUITE_P(
    Hashes, ScoringKernels,
    ::testing::Combine(::testing::ValuesIn(scoring_cases),
                       ::testing::Values(VectorLevel::portable, VectorLevel::avx2,
                                         VectorLevel::avx512)),
    [](const ::testing::TestParamInfo<std::tuple<ScoringCase, VectorLevel>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               vector_level_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace kinview
