/*
 * Runs similarity queries on small JSON databases written to a scratch folder and compares the
 * resulting lists with expected ones. Most tests go through one helper, which puts the same query
 * to three entry points (whole text, text in pieces, single records) and requires the same answer
 * or the same failure from each. Expected lists are written out by hand, or computed by scoring
 * every picture and sorting stably. One test goes below the entry points and compares two ways of
 * handing the reference to the ranking.
 */
#include "get_matches/query/get_matches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/database/match_list_json.hpp"
#include "get_matches/database/member_parser.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/query/ranking.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

// The largest 64-bit count, 2^64 - 1, asks for every record. It also shows that the count is not
// used as a size to reserve or added to without care for overflow.
constexpr std::uint64_t all = 18446744073709551615ULL;

// An optional that is left out means no input at all, which is not the same as an empty one: an
// empty file hash scores zero everywhere, while giving neither input is a failure.
struct QueryCase {
    std::string name;
    std::optional<std::string> ord_id{};
    std::optional<std::string> file_hash{};
    std::uint64_t top_n = 0;
    std::string expected{};  // the text, or the failure report
};

// The text, or the failure report; the text in pieces and the text of the records must be the
// same, and a failed query must have given no piece and no record.
std::string run_query(const std::string& path, const QueryCase& c) {
    std::string whole;
    try {
        whole = get_matches(path, c.ord_id, c.file_hash, c.top_n);
    } catch (const Failure& failure) {
        whole = failure_report(failure);
    }
    std::string pieces;
    try {
        get_matches_in_pieces(path, c.ord_id, c.file_hash, c.top_n,
                              [&](std::string_view piece) { pieces += piece; });
    } catch (const Failure& failure) {
        // A failure must come before the first piece, or a caller that passes pieces on would
        // already have sent part of an answer.
        EXPECT_EQ(pieces, "") << c.name;
        // The report takes the place of the text, so the comparison below also requires both entry
        // points to fail alike.
        pieces = failure_report(failure);
    }
    EXPECT_EQ(pieces, whole) << c.name;
    std::vector<MatchItem> records;
    std::string records_text;
    try {
        get_match_records(path, c.ord_id, c.file_hash, c.top_n,
                          [&](std::string_view ord_id, std::uint64_t match_sum) {
                              // The ord ID arrives as a view, so it is copied into a string that
                              // stays valid after the callback returns.
                              records.push_back({std::string(ord_id), match_sum});
                          });
        records_text = encode_match_list(records);
    } catch (const Failure& failure) {
        // As with the pieces, no record may have been handed out before a failure.
        EXPECT_TRUE(records.empty()) << c.name;
        records_text = failure_report(failure);
    }
    EXPECT_EQ(records_text, whole) << c.name;
    return whole;
}

TEST(GetMatches, RanksTheSmallDatabase) {
    test_support::ScratchFolder folder;
    // Against "abcd", a scores 4, b 3 (its third character differs), d 2 (it ends after "ab") and
    // c 0. The value of e is a number, so e is in no list, even when the count would have room for
    // it.
    const std::string path =
        folder.write("db.json", R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5})");
    const std::string by_a = R"([{"ord_id":"a","match_sum":4},{"ord_id":"b","match_sum":3},)"
                             R"({"ord_id":"d","match_sum":2},{"ord_id":"c","match_sum":0}])";
    const std::string a_b_4_3 = R"([{"ord_id":"a","match_sum":4},{"ord_id":"b","match_sum":3}])";
    // With "abyy" the pictures a, b and d all score 2. The cut to two keeps the first ord IDs, so
    // d drops out.
    const std::string a_b_2_2 = R"([{"ord_id":"a","match_sum":2},{"ord_id":"b","match_sum":2}])";
    const std::string a_b_0_0 = R"([{"ord_id":"a","match_sum":0},{"ord_id":"b","match_sum":0}])";
    const QueryCase cases[] = {
        {.name = "reference first, numbers never listed",
         .ord_id = "a",
         .top_n = 4,
         .expected = by_a},
        {.name = "a count beyond the records keeps them all",
         .ord_id = "a",
         .top_n = 5,
         .expected = by_a},
        {.name = "every record", .ord_id = "a", .top_n = all, .expected = by_a},
        {.name = "cut", .ord_id = "a", .top_n = 2, .expected = a_b_4_3},
        {.name = "zero", .ord_id = "a", .top_n = 0, .expected = "[]"},
        {.name = "not a string", .ord_id = "e", .top_n = 4, .expected = "Hash is not string"},
        {.name = "missing ord ID", .ord_id = "q", .top_n = 1000, .expected = "[]"},
        {.name = "missing ord ID ignores the file hash",
         .ord_id = "q",
         .file_hash = "abcd",
         .top_n = 1,
         .expected = "[]"},
        {.name = "ord ID wins over file hash",
         .ord_id = "a",
         .file_hash = "zzzz",
         .top_n = 1,
         .expected = R"([{"ord_id":"a","match_sum":4}])"},
        {.name = "ties by ord ID", .file_hash = "abyy", .top_n = 2, .expected = a_b_2_2},
        {.name = "empty file hash scores zero", .file_hash = "", .top_n = 2, .expected = a_b_0_0},
        {.name = "empty ord ID is looked up", .ord_id = "", .top_n = 2, .expected = "[]"},
        {.name = "neither", .top_n = 2, .expected = "No ord ID or file hash provided"},
    };
    for (const QueryCase& c : cases) {
        EXPECT_EQ(run_query(path, c), c.expected) << c.name;
    }
}

// The loading path's ranking reads a reference in padded memory where it lies, and ranks as it
// does on its own padded copy: around the scan's block sizes, on every level the processor
// runs.
TEST(GetMatches, RanksAPaddedReferenceWhereItLies) {
    test_support::ScratchFolder folder;
    std::mt19937 random(23);
    std::string text = "{";
    for (int i = 0; i < 300; ++i) {
        // Hashes of 0 to 79 characters over two letters end on both sides of the 32 and 64 byte
        // marks and give many equal scores.
        std::string hash(random() % 80, 'a');
        for (char& c : hash)
            c = "ab"[random() % 2];
        text += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":\"" + hash + "\"";
    }
    const std::string path = folder.write("db.json", text + "}");
    // The lengths sit at, just below and just above 32, and at and above 64. At 200 the reference
    // is longer than any hash in the file, and at 0 nothing can match.
    for (const std::size_t length : {0, 1, 31, 32, 33, 64, 70, 200}) {
        std::string reference(length, 'a');
        for (std::size_t i = 0; i < length; i += 3)
            reference[i] = 'b';
        // The padded text owns the bytes that the view below points to, so it has to live through
        // both levels and all counts.
        PaddedText padded;
        padded.assign(reference);
        for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2}) {
            // A level that the processor lacks is passed over, as running its instructions would
            // end the program.
            if (!processor_runs(level)) continue;
            for (const std::uint64_t top_n : {std::uint64_t{1}, std::uint64_t{20}, all}) {
                // Each ranking gets a database loaded for it alone, so nothing that one call does
                // to its database can affect the other's result.
                PictureDatabase copied = load_picture_occurrences(path);
                PictureDatabase in_place = load_picture_occurrences(path);
                // Only the padded view is passed with the final `true`. The plain string goes
                // without it, since a std::string promises no padding after its end.
                EXPECT_EQ(encode_match_list(
                              select_top_matches(level, in_place, padded.view(), top_n, true)),
                          encode_match_list(select_top_matches(level, copied, reference, top_n)))
                    << length << " bytes, top " << top_n;
            }
        }
    }
}

// An array is valid JSON but has no members of its own, and the object inside it is not searched.
// The result is an empty list and not a failure, even for an ord ID that the inner object holds.
TEST(GetMatches, TopLevelValuesOtherThanObjects) {
    test_support::ScratchFolder folder;
    const std::string path = folder.write("db.json", R"([{"a":"abc"}])");
    const QueryCase cases[] = {
        {.name = "ord ID", .ord_id = "a", .top_n = 5, .expected = "[]"},
        {.name = "file hash, zero", .file_hash = "abc", .top_n = 0, .expected = "[]"},
        {.name = "file hash", .file_hash = "abc", .top_n = 5, .expected = "[]"},
    };
    for (const QueryCase& c : cases) {
        EXPECT_EQ(run_query(path, c), c.expected) << c.name;
    }
}

// Both things are wrong here: there is no file and no input. The report must be the one about the
// file, so the missing inputs may be noticed only after loading.
TEST(GetMatches, TheDatabaseIsLoadedBeforeTheInputsAreLookedAt) {
    test_support::ScratchFolder folder;
    EXPECT_EQ(run_query((folder.path / "none.json").string(), {.name = "neither", .top_n = 1}),
              "Unable to open the file: No such file or directory (os error 2, ENOENT)");
}

TEST(GetMatches, OrdersByCodePointsAndByteWiseOrdIds) {
    test_support::ScratchFolder folder;
    const std::string path = folder.write(
        "db.json", "{\"10\":\"aeb\",\"9\":\"a\\u00e9b\",\"x\":\"a\",\"\xC3\xA9\":\"a\xC3\xA9z\"}");
    // By code points "aeb" agrees with the reference in its first and third characters and scores
    // 2. By bytes it would score 1, because the accented letter takes two bytes and shifts the b.
    // The literal is split because `\xA9b` would be read as one longer hex escape.
    EXPECT_EQ(run_query(path, {.name = "by code point",
                               .file_hash = "a\xC3\xA9"
                                            "b",
                               .top_n = all}),
              "[{\"ord_id\":\"9\",\"match_sum\":3},{\"ord_id\":\"10\",\"match_sum\":2},"
              "{\"ord_id\":\"\xC3\xA9\",\"match_sum\":2},{\"ord_id\":\"x\",\"match_sum\":1}]");
    // With every score at zero the ord IDs alone decide. "10" comes before "9" as bytes, not as
    // numbers, and the ord ID starting with byte C3 comes last and is cut.
    EXPECT_EQ(run_query(path, {.name = "ties", .file_hash = "", .top_n = 3}),
              R"([{"ord_id":"10","match_sum":0},{"ord_id":"9","match_sum":0},)"
              R"({"ord_id":"x","match_sum":0}])");
}

TEST(GetMatches, EscapedCharactersAreScoredAsCodePointsInAnAsciiFile) {
    test_support::ScratchFolder folder;
    // Every byte of the file is ASCII, but the hash decodes to "éb": an ASCII reference
    // must still be compared code point by code point ("b" matches at the second position).
    const std::string path = folder.write("db.json", R"({"a":"\u00e9b","b":"xx"})");
    // The decoded hash has its b at the second character but the third byte, so a comparison by
    // bytes would give 0 and not 1.
    EXPECT_EQ(run_query(path, {.name = "escaped", .file_hash = "eb", .top_n = 5}),
              R"([{"ord_id":"a","match_sum":1},{"ord_id":"b","match_sum":0}])");
}

TEST(GetMatches, ALaterOccurrenceOverridesHighScoringEarlierOnes) {
    test_support::ScratchFolder folder;
    // Every early occurrence would win; every one is overridden by a later, poorer value, so
    // the ranking has to look past several rounds of winners.
    std::string text = "{";
    // These forty values score 4 against "aaaa". The forty that follow reuse the names with
    // "zzza", which scores 1, and a name counts with its last value only.
    for (int i = 0; i < 40; ++i)
        text += "\"x" + std::to_string(i) + "\":\"aaaa\",";
    for (int i = 0; i < 40; ++i)
        text += "\"x" + std::to_string(i) + "\":\"zzza\",";
    // The last value of n is a number, so n leaves the list altogether although its earlier string
    // would score 4.
    text += "\"y\":\"azzz\",\"n\":\"aaaa\",\"n\":7}";
    const std::string path = folder.write("db.json", text);
    // The names x0 to x39 and y all score 1, so ord IDs decide: "x10" follows "x1" byte-wise and
    // comes before "x2".
    EXPECT_EQ(run_query(path, {.name = "overridden", .file_hash = "aaaa", .top_n = 3}),
              R"([{"ord_id":"x0","match_sum":1},{"ord_id":"x1","match_sum":1},)"
              R"({"ord_id":"x10","match_sum":1}])");
    EXPECT_EQ(run_query(path, {.name = "by ord ID", .ord_id = "n", .top_n = 3}),
              "Hash is not string");
    // The reference is the later value of x3, "zzza", which x0 shares. Both score 4 and x0 wins
    // the tie, so the picture asked for is not necessarily first in its own list.
    EXPECT_EQ(run_query(path, {.name = "by ord ID", .ord_id = "x3", .top_n = 1}),
              R"([{"ord_id":"x0","match_sum":4}])");
}

// The bounded selection against the plain definition: score every picture, stable-sort by
// match_sum, cut. Repeated names and non-string values are mixed in.
TEST(GetMatches, SelectionAgreesWithAFullStableSort) {
    test_support::ScratchFolder folder;
    std::mt19937 random(11);
    // The map iterates in byte-wise order of its keys. The stable sort below keeps that order
    // among equal scores, which is the tie rule the query has to follow.
    std::map<std::string, std::optional<std::string>> pictures;  // ordered by ord ID
    std::string text = "{";
    for (int i = 0; i < 3000; ++i) {
        // 3000 draws from 2500 possible names are bound to repeat some.
        const std::string name = std::to_string(random() % 2500);
        std::string hash;
        const char* symbols[] = {"a", "b", "\xC3\xA9"};
        const int length = static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k)
            hash += symbols[random() % 3];
        const bool is_string = random() % 10 != 0;
        if (i != 0) text += ',';
        text += "\"" + name + "\":" + (is_string ? "\"" + hash + "\"" : "7");
        // Assignment replaces an earlier entry, so the last occurrence counts here too. A number
        // as the last value leaves an empty optional, which takes the picture out of the expected
        // list.
        pictures[name] = is_string ? std::optional<std::string>(hash) : std::nullopt;
    }
    text += "}";
    const std::string path = folder.write("db.json", text);

    for (const std::string reference : {"abab",
                                        "\xC3\xA9"
                                        "a",
                                        "bbbbbb", ""}) {
        std::vector<MatchItem> expected;
        for (const auto& [name, hash] : pictures) {
            if (hash) expected.push_back({name, count_matching_positions(reference, *hash)});
        }
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const MatchItem& a, const MatchItem& b) { return a.match_sum > b.match_sum; });
        for (std::uint64_t top_n :
             {std::uint64_t{1}, std::uint64_t{20}, std::uint64_t{1000}, all}) {
            // The count is limited to the number of records before it becomes an offset, since the
            // largest count would otherwise point far past the end.
            std::vector<MatchItem> cut(
                expected.begin(),
                expected.begin() +
                    static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(top_n, expected.size())));
            ASSERT_EQ(run_query(path, {.name = "random", .file_hash = reference, .top_n = top_n}),
                      encode_match_list(cut))
                << reference << " " << top_n;
        }
    }
}

}  // namespace
}  // namespace kinview
