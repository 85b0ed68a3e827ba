// The pieces of the streaming query: the member kernels and the pattern search against their
// plain twins, the bucketed ranking against a sort, the bounded ranking against the loaded
// database's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "get_matches/query/bounded_ranking.hpp"
#include "get_matches/query/member_kernels.hpp"
#include "get_matches/query/pattern_search.hpp"
#include "get_matches/query/ranked_list_json.hpp"
#include "get_matches/query/score_buckets.hpp"
#include "support/test_texts.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using namespace std::string_literals;

using test_support::levels_to_test;
using test_support::padded;

// The AVX-512 level's short reference is a vector register, and a function without that level
// would take it back from load_short by another calling convention: it is loaded and used
// inside a function of the level, as the walk does.
KINVIEW_TARGET_AVX512 std::uint64_t count_equal_short_avx512(const char* a, const char* b,
                                                             std::size_t length) {
    return Avx512MemberKernels::count_equal_short(Avx512MemberKernels::load_short(a), b, length);
}

template <class Kernels>
std::uint64_t count_equal_short(const char* a, const char* b, std::size_t length) {
    if constexpr (std::is_same_v<Kernels, Avx512MemberKernels>) {
        return count_equal_short_avx512(a, b, length);
    } else {
        return Kernels::count_equal_short(Kernels::load_short(a), b, length);
    }
}

TEST(MemberKernels, AgreeWithThePlainLoops) {
    std::mt19937 random(5);
    const std::string alphabet = "ab\"\\\x01\x1f\x20\x7f\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 150;
        for (std::size_t i = 0; i < length; ++i) {
            text += random() % 8 == 0 ? alphabet[random() % alphabet.size()]
                                      : static_cast<char>('a' + random() % 3);
        }
        std::string other = text;
        for (char& c : other)
            if (random() % 3 == 0) c = static_cast<char>('a' + random() % 3);
        const std::vector<char> a = padded(text);
        const std::vector<char> b = padded(other);
        const std::size_t count_length = random() % (length + 1);
        const char* plain_end = find_plain_end_plain(a.data());
        const std::uint64_t plain_mask = special_mask64_plain(a.data());
        const std::uint64_t plain_count =
            count_equal_prefix_plain(a.data(), b.data(), count_length);
        const std::uint64_t plain_short_count =
            count_equal_prefix_plain(a.data(), b.data(), std::min<std::size_t>(count_length, 64));
        auto check = [&](auto kernels, const char* level) {
            using Kernels = decltype(kernels);
            EXPECT_EQ(Kernels::find_plain_end(a.data()), plain_end) << level << ": " << text;
            EXPECT_EQ(Kernels::special_mask64(a.data()), plain_mask) << level << ": " << text;
            EXPECT_EQ(Kernels::count_equal_prefix(a.data(), b.data(), count_length), plain_count)
                << level << ": " << text;
            EXPECT_EQ(count_equal_short<Kernels>(a.data(), b.data(), count_length),
                      plain_short_count)
                << level << ": " << text;
        };
        check(Sse2MemberKernels{}, "portable");
        if (processor_runs(VectorLevel::avx2)) check(Avx2MemberKernels{}, "avx2");
        if (processor_runs(VectorLevel::avx512)) check(Avx512MemberKernels{}, "avx512");
    }
}

// The block masks that the closing quotes are indexed from: quotes, the bytes no plain string
// holds (alone or only noted), and the bytes inside strings.
TEST(MemberKernels, BlockMasksAgreeWithThePlainLoops) {
    std::mt19937_64 random(11);
    const std::string alphabet = "a\"\"\"\\:,\n\x01\x1f\x20\x7f\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string text(64, 'a');
        for (char& c : text)
            if (random() % 4 == 0) c = alphabet[random() % alphabet.size()];
        const std::vector<char> a = padded(text);
        const BlockMasks plain = block_masks_plain(a.data());
        const std::uint64_t word = random() >> (random() % 64);
        auto check = [&](auto kernels, const char* level) {
            using Kernels = decltype(kernels);
            const BlockMasks masks = Kernels::block_masks(a.data());
            EXPECT_EQ(masks.quotes, plain.quotes) << level << ": " << text;
            EXPECT_EQ(masks.unplain, plain.unplain) << level << ": " << text;
            typename Kernels::Unplain seen;
            Kernels::start_unplain(seen, a.data());
            EXPECT_EQ(Kernels::quote_mask64(a.data(), seen), plain.quotes) << level;
            EXPECT_EQ(Kernels::any_unplain(seen), plain.unplain != 0) << level << ": " << text;
            EXPECT_EQ(Kernels::inside_strings(word), inside_strings_plain(word)) << level;
        };
        check(Sse2MemberKernels{}, "portable");
        if (processor_runs(VectorLevel::avx2)) check(Avx2MemberKernels{}, "avx2");
        if (processor_runs(VectorLevel::avx512)) check(Avx512MemberKernels{}, "avx512");
    }
}

TEST(PatternSearch, FindsWhatThePlainSearchFinds) {
    std::mt19937 random(17);
    const std::vector<VectorLevel> levels = levels_to_test();
    for (int round = 0; round < 3000; ++round) {
        // Few symbols, so that places overlap and near misses abound.
        auto text_of = [&](std::size_t length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i)
                text += "\"ab1"[random() % 4];
            return text;
        };
        const std::string text = text_of(random() % 300);
        const std::string pattern = round % 10 == 0 ? "" : text_of(1 + random() % 8);
        std::vector<std::size_t> expected;
        find_places_plain(text, pattern, expected);
        for (const VectorLevel level : levels) {
            std::vector<std::size_t> found;
            find_places(level, text, pattern, found);
            EXPECT_EQ(found, expected)
                << vector_level_name(level) << ": " << pattern << " in " << text;
        }
    }
}

TEST(ScoreBuckets, RankLikeASort) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> names;
        // The large rounds fill buckets that are sorted by radix.
        const bool large = round % 10 == 0;
        // One has scores beyond 2^16 yet few enough for buckets.
        const bool wide = round == 50;
        const std::size_t count = wide ? 30000 : large ? 5000 : random() % 300;
        for (std::size_t i = 0; i < count; ++i) {
            // Shared prefixes longer than 8 bytes, proper prefixes and zero bytes.
            std::string name;
            if (random() % 2 == 0) name = round % 20 == 0 ? "prefix_" : "prefix_12";
            const std::size_t length = random() % (large ? 9 : 4);
            for (std::size_t k = 0; k < length; ++k) {
                // Some large rounds draw every byte value, too many for ranks to pay.
                name += round % 20 == 0 || wide ? static_cast<char>(random() % 256)
                                                : "\0a9\xff"[random() % 4];
            }
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<RankedName> records;
        const std::uint64_t spread = wide             ? 70000
                                     : round % 3 == 0 ? 1
                                     : round % 3 == 1 ? 10
                                                      : 1u << 20;
        for (const std::string& name : names)
            records.push_back({random() % spread, name});
        std::shuffle(records.begin(), records.end(), random);  // as a file holds them
        std::vector<RankedName> sorted = records;
        std::sort(sorted.begin(), sorted.end(), name_ranks_before);
        const std::size_t wanted = random() % (records.size() + 3);
        sorted.resize(std::min(wanted, sorted.size()));
        const std::vector<RankedName> ranked = rank_records(records, wanted);
        ASSERT_EQ(ranked.size(), sorted.size());
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            EXPECT_EQ(ranked[i].name, sorted[i].name) << i;
            EXPECT_EQ(ranked[i].match_sum, sorted[i].match_sum) << i;
        }
    }
}

// Names written from their keys, and those that cannot be, around every byte that needs an
// escape and its neighbours, give the encoder's text, whole or in pieces.
TEST(RankedListJson, WritesWhatTheEncoderWrites) {
    const std::vector<std::string> names = {
        "", "1", "12345678", "123456789", "a\"b", "\\", "\x1f", " ", "!", "#", "[", "]", "\x7f",
        "\xc3\xa9", "\xff\xff\xff\xff\xff\xff\xff\xff", std::string("a\0b", 3), "abcdefg\n",
        "abcdefgh\n", "\tbcdefgh",
        // Longer than a small piece once escaped.
        std::string(40, '\x01') + "a\"b", std::string(300, 'z')};
    for (const std::uint64_t spread : {std::uint64_t{1}, std::uint64_t{3}}) {
        RankedOrder ranked;
        std::vector<MatchItem> items;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint64_t match_sum =
                i == 0 ? std::numeric_limits<std::uint64_t>::max() : (names.size() - i) / spread;
            ranked.order.push_back(make_name_key(names[i], i));
            if (!ranked.runs.empty() && ranked.runs.back().match_sum == match_sum) {
                ranked.runs.back().end = i + 1;
            } else {
                ranked.runs.push_back({match_sum, i + 1});
            }
            items.push_back({names[i], match_sum});
        }
        auto name_of = [&](std::uint32_t index) { return names[index]; };
        const std::string expected = encode_match_list(items);
        EXPECT_EQ(encode_ranked_order(ranked, name_of), expected);
        // Pieces smaller than a record, a few records, or the whole text.
        for (const std::size_t room :
             {std::size_t{1}, std::size_t{90}, std::size_t{250}, ranked_piece_room}) {
            std::string joined;
            write_ranked_order(
                ranked, name_of,
                [&](std::string_view piece) {
                    EXPECT_FALSE(piece.empty());
                    EXPECT_LE(piece.size(), std::max<std::size_t>(room, 65));
                    joined += piece;
                },
                room);
            EXPECT_EQ(joined, expected) << room;
        }
    }
    EXPECT_EQ(encode_ranked_order(RankedOrder{}, [](std::uint32_t) { return ""; }), "[]");
    std::string empty;
    write_ranked_order(
        RankedOrder{}, [](std::uint32_t) { return ""; },
        [&](std::string_view piece) { empty += piece; });
    EXPECT_EQ(empty, "[]");
}

// Offers a stream of members; the result, when given, is what keeping every last occurrence
// and sorting gives.
TEST(BoundedRanking, ExactOrSilentUnderRepeats) {
    std::mt19937 random(3);
    int answered = 0;
    for (int round = 0; round < 60; ++round) {
        const std::uint64_t top_n = std::vector<std::uint64_t>{0, 1, 5, 300, 100000}[round % 5];
        BoundedRanking ranking = make_bounded_ranking(top_n);
        std::map<std::string, std::optional<std::uint64_t>> last;
        std::vector<std::vector<char>> keep_alive;
        const int members = 2000 + static_cast<int>(random() % 20000);
        const int names = round % 2 == 0 ? members : members / 3;
        for (int i = 0; i < members; ++i) {
            // Names longer than a word, in every third round, are copied and keyed apart.
            std::string name = round % 3 == 0 ? "a-long-picture-name-" : "n";
            name += std::to_string(random() % names);
            // Late in the stream, the winners are overridden by weak or non-string values.
            const bool late = i > members * 9 / 10;
            const bool is_string = !late || random() % 2 == 0;
            const std::uint64_t match_sum = late ? random() % 2 : random() % 40;
            keep_alive.push_back(padded(name));
            offer_member(ranking, std::string_view(keep_alive.back().data(), name.size()),
                         is_string, match_sum);
            last[name] = is_string ? std::optional<std::uint64_t>(match_sum) : std::nullopt;
        }
        std::vector<RankedName> expected;
        for (const auto& [name, match_sum] : last)
            if (match_sum) expected.push_back({*match_sum, name});
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const RankedName& a, const RankedName& b) { return a.match_sum > b.match_sum; });
        if (top_n < expected.size()) expected.resize(top_n);
        const auto result = finish_ranking(ranking);
        if (!result) continue;
        ++answered;
        ASSERT_EQ(result->size(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result->at(i).name, expected[i].name) << round << " " << i;
            EXPECT_EQ(result->at(i).match_sum, expected[i].match_sum) << round << " " << i;
        }
    }
    EXPECT_GT(answered, 30);
}

}  // namespace
}  // namespace kinview
