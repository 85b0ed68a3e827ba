// The pieces of the streaming query: the pattern search against its plain twin, the bucketed
// ranking against a sort, the bounded ranking against the loaded database's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "get_matches/query/bounded_ranking.hpp"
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
