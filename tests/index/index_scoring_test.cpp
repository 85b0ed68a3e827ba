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

namespace kinview {
namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct ScoringCase {
    const char* name;
    std::u32string alphabet;   // drawn from uniformly
    std::size_t unique_every;  // when not 0: every this-many positions a code point used once
    std::size_t pictures;
    std::size_t min_length;
    std::size_t max_length;
    unsigned symbol_size;  // the layout the case must produce
    unsigned digits;       // of the bit slices; 0: the direct kernels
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

std::u32string many_code_points(std::size_t count) {
    std::u32string out;
    for (char32_t c = 0x100; out.size() < count; ++c)
        out += c;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, ScoringKernels,
    ::testing::Combine(
        ::testing::Values(ScoringCase{"Hex16", hex, 0, 100, 16, 16, 1, 2},
                          ScoringCase{"Hex64", hex, 0, 95, 64, 64, 1, 2},
                          // More than one block of 512 lanes, the last one partly empty.
                          ScoringCase{"Hex64ManyBlocks", hex, 0, 1100, 64, 64, 1, 2},
                          ScoringCase{"TwoLettersManyTies", U"ab", 0, 70, 0, 12, 1, 1},
                          ScoringCase{"EightLettersOneDigit", U"abcdefgh", 0, 600, 0, 100, 1, 1},
                          ScoringCase{"TwoLettersManyTiesManyBlocks", U"ab", 0, 1300, 0, 40, 1, 1},
                          ScoringCase{"MixedLengthsUpTo255", hex, 0, 90, 0, 255, 1, 2},
                          ScoringCase{"NonAsciiMixedLengths", mixed, 0, 80, 0, 70, 1, 2},
                          ScoringCase{"LongerThan255", hex, 0, 40, 250, 300, 1, 2},
                          ScoringCase{"EveryWidthUpToEightBlocks", hex, 0, 60, 0, 300, 1, 2},
                          ScoringCase{"LongestSliced", hex, 0, 40, 900, 1023, 1, 2},
                          ScoringCase{"TwoDigitSymbols", many_code_points(256), 0, 60, 0, 90, 2, 2},
                          ScoringCase{"ThreeDigitSymbols", many_code_points(2000), 3, 200, 0, 40, 2,
                                      3},
                          ScoringCase{"TooLongForSlices", mixed, 2, 100, 1900, 2100, 4, 0},
                          ScoringCase{"OverTheSliceBudget", hex, 0, 90, 0, 100, 1, 0, 1000},
                          ScoringCase{"AsciiTooLongForSlices", hex, 0, 40, 1024, 1100, 1, 0},
                          ScoringCase{"TwoByteSymbolsOverTheSliceBudget", many_code_points(300), 0,
                                      60, 0, 90, 2, 0, 1000},
                          ScoringCase{"FewerThanTwenty", hex, 0, 12, 3, 9, 1, 2},
                          ScoringCase{"OnePicture", hex, 0, 1, 5, 5, 1, 1},
                          ScoringCase{"AllEmpty", hex, 0, 30, 0, 0, 1, 1}),
        ::testing::Values(VectorLevel::portable, VectorLevel::avx2, VectorLevel::avx512)),
    [](const ::testing::TestParamInfo<std::tuple<ScoringCase, VectorLevel>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               vector_level_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace kinview
