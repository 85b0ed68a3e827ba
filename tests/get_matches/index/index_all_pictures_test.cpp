// The index run as its caller sees it: the lines appended to the result file, the failure
// reports, and which failures leave no file behind.
#include "get_matches/index/index_all_pictures.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/index/progress.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

using test_support::read_file;
using test_support::ScratchFolder;

// The expected line of one picture, with its matches given as (ord ID, match_sum). Ord IDs
// here hold no character that JSON escapes.
std::string line(const std::string& ord_id,
                 const std::vector<std::pair<std::string, int>>& matches) {
    std::string out = ord_id + " - \"[";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i != 0) out += ',';
        out += "{\\\"ord_id\\\":\\\"";
        out += matches[i].first;
        out += "\\\",\\\"match_sum\\\":";
        out += std::to_string(matches[i].second);
        out += '}';
    }
    return out + "]\"\n";
}

std::string run_index(const ScratchFolder& folder, const std::string& database) {
    const std::string result = folder.file("result.txt");
    index_all_pictures(folder.write("db.json", database), result);
    return read_file(result);
}

// Sequential ord IDs first..last, all with the same hash, as a JSON object.
std::string same_hash_database(int first, int last, const std::string& hash) {
    std::string out = "{";
    for (int i = first; i <= last; ++i) {
        if (i != first) out += ',';
        out += '"';
        out += std::to_string(i);
        out += "\":\"";
        out += hash;
        out += '"';
    }
    return out + "}";
}

struct LinesCase {
    const char* name;
    std::string database;
    std::string lines;
};

void PrintTo(const LinesCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(IndexLines, AppendsExactlyTheseLines) {
    ScratchFolder folder;
    EXPECT_EQ(run_index(folder, GetParam().database), GetParam().lines);
}

// 20 records with match_sum 1 in ascending byte-wise ord ID order, out of the pictures 1..31.
const std::vector<std::pair<std::string, int>> first_twenty_of_31 = {
    {"1", 1},  {"10", 1}, {"11", 1}, {"12", 1}, {"13", 1}, {"14", 1}, {"15", 1},
    {"16", 1}, {"17", 1}, {"18", 1}, {"19", 1}, {"2", 1},  {"20", 1}, {"21", 1},
    {"22", 1}, {"23", 1}, {"24", 1}, {"25", 1}, {"26", 1}, {"27", 1}};

std::string lines_of_31() {
    std::string out;
    for (int i = 31; i >= 1; --i)
        out += line(std::to_string(i), first_twenty_of_31);
    return out;
}

// Pictures 1..20 with hashes "a", "aa", …: picture i agrees with picture j in min(i, j)
// positions, so its list runs 20 down to i with i each, then i-1 down to 1.
std::string lines_of_20() {
    std::string out;
    for (int i = 20; i >= 1; --i) {
        std::vector<std::pair<std::string, int>> matches;
        // Equal match_sums (all j >= i score i) come in byte-wise ord ID order.
        std::vector<std::string> tied;
        for (int j = i; j <= 20; ++j)
            tied.push_back(std::to_string(j));
        std::sort(tied.begin(), tied.end());
        for (const std::string& j : tied)
            matches.push_back({j, i});
        for (int j = i - 1; j >= 1; --j)
            matches.push_back({std::to_string(j), j});
        out += line(std::to_string(i), matches);
    }
    return out;
}

// Every picture has the hash "a", so each list is all six in byte-wise order.
std::string long_ord_id_lines() {
    const std::vector<std::pair<std::string, int>> all = {
        {"+1234567890", 1}, {"00000000012345678", 1}, {"12345678", 1},
        {"123456780", 1},   {"1234567890", 1},        {"123456789012", 1}};
    std::string out;
    for (const char* ord_id : {"123456789012", "1234567890", "+1234567890", "123456780", "12345678",
                               "00000000012345678"})
        out += line(ord_id, all);
    return out;
}

std::string growing_hashes_database() {
    std::string out = "{";
    for (int i = 1; i <= 20; ++i) {
        if (i != 1) out += ',';
        out += '"';
        out += std::to_string(i);
        out += "\":\"";
        out.append(static_cast<std::size_t>(i), 'a');
        out += '"';
    }
    return out + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Databases, IndexLines,
    ::testing::Values(
        LinesCase{"EmptyObject", "{}", ""},
        LinesCase{"NoStringValues", R"({"1":5,"2":null,"3":[],"4":{}})", ""},
        LinesCase{"OneEntryIsNotSortedSoItsOrdIdNeedNotBeANumber", R"({"abc":"xyz"})",
                  "abc - \"[{\\\"ord_id\\\":\\\"abc\\\",\\\"match_sum\\\":3}]\"\n"},
        // The JSON escapes the quote and the tab, and the literal then escapes each backslash
        // and quote once more; the line starts with the ord ID as the database holds it.
        LinesCase{
            "OneEntryWithCharactersToEscape", R"({"a\"b\tc":"x"})",
            "a\"b\tc - \"[{\\\"ord_id\\\":\\\"a\\\\\\\"b\\\\tc\\\",\\\"match_sum\\\":1}]\"\n"},
        LinesCase{"FewerThanTwentyAndDifferentLengths",
                  R"({"3":"abcd","10":"abxd","2":"ab","1":"zzzz"})",
                  line("10", {{"10", 4}, {"3", 3}, {"2", 2}, {"1", 0}}) +
                      line("3", {{"3", 4}, {"10", 3}, {"2", 2}, {"1", 0}}) +
                      line("2", {{"10", 2}, {"2", 2}, {"3", 2}, {"1", 0}}) +
                      line("1", {{"1", 4}, {"10", 0}, {"2", 0}, {"3", 0}})},
        // "+7" and "7" have the value 7 and stand in descending byte-wise order.
        LinesCase{"PlusSevenAndLeadingZeros", R"({"+7":"ab","7":"ab","08":"b"})",
                  line("08", {{"08", 1}, {"+7", 0}, {"7", 0}}) +
                      line("7", {{"+7", 2}, {"7", 2}, {"08", 0}}) +
                      line("+7", {{"+7", 2}, {"7", 2}, {"08", 0}})},
        LinesCase{"LargestValue", R"({"18446744073709551615":"a","0":"b"})",
                  line("18446744073709551615", {{"18446744073709551615", 1}, {"0", 0}}) +
                      line("0", {{"0", 1}, {"18446744073709551615", 0}})},
        // Names longer than eight bytes and names that share their first eight: the
        // byte-wise order of candidates and, among equal values, of lines reads them whole.
        LinesCase{"LongOrdIdsSharingTheirStart",
                  R"({"123456789012":"a","1234567890":"a","+1234567890":"a","12345678":"a",)"
                  R"("123456780":"a","00000000012345678":"a"})",
                  long_ord_id_lines()},
        // Code points, not bytes; an escape and the literal character are the same one.
        LinesCase{"NonAsciiHashes", R"({"1":"aéb","2":"aeb","3":"é","4":"\u00e9"})",
                  line("4", {{"3", 1}, {"4", 1}, {"1", 0}, {"2", 0}}) +
                      line("3", {{"3", 1}, {"4", 1}, {"1", 0}, {"2", 0}}) +
                      line("2", {{"2", 3}, {"1", 2}, {"3", 0}, {"4", 0}}) +
                      line("1", {{"1", 3}, {"2", 2}, {"3", 0}, {"4", 0}})},
        // A repeated name is one picture holding its last value.
        LinesCase{"RepeatedNameKeepsItsLastValue", R"({"1":"ab","2":"xy","1":"xy"})",
                  line("2", {{"1", 2}, {"2", 2}}) + line("1", {{"1", 2}, {"2", 2}})},
        LinesCase{"EmptyHashes", R"({"1":"","2":"a"})",
                  line("2", {{"2", 1}, {"1", 0}}) + line("1", {{"1", 0}, {"2", 0}})},
        // The first group is 31 down to 2, the second 1 alone.
        LinesCase{"ThirtyOneSplitThirtyAndOne", same_hash_database(1, 31, "q"), lines_of_31()},
        LinesCase{"ExactlyTwentyListAllTwenty", growing_hashes_database(), lines_of_20()}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST(IndexResultFile, AppendsAfterWhatIsThereAndAgainOnASecondRun) {
    ScratchFolder folder;
    const std::string database = folder.write("db.json", R"({"1":"ab","2":"ax"})");
    const std::string result = folder.write("result.txt", "earlier line\n");
    index_all_pictures(database, result);
    index_all_pictures(database, result);
    const std::string lines = line("2", {{"2", 2}, {"1", 1}}) + line("1", {{"1", 2}, {"2", 1}});
    EXPECT_EQ(read_file(result), "earlier line\n" + lines + lines);
}

TEST(IndexProgressReports, AfterEachGroupWithDoneAndTotal) {
    ScratchFolder folder;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const IndexProgress progress{[&](std::uint64_t done, std::uint64_t total) {
        calls.push_back({done, total});
    }};
    index_all_pictures(folder.write("db.json", same_hash_database(1, 61, "q")),
                       folder.file("result.txt"), progress);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {30, 61}, {60, 61}, {61, 61}};
    EXPECT_EQ(calls, expected);

    calls.clear();
    index_all_pictures(folder.write("empty.json", "{}"), folder.file("result.txt"), progress);
    EXPECT_TRUE(calls.empty());
}

TEST(IndexProgressReports, ACallbackThatThrowsStopsTheRunAfterItsGroup) {
    ScratchFolder folder;
    const IndexProgress progress{[](std::uint64_t, std::uint64_t) { fail("stopped"); }};
    const std::string result = folder.file("result.txt");
    EXPECT_THROW(index_all_pictures(folder.write("db.json", same_hash_database(1, 31, "q")), result,
                                    progress),
                 Failure);
    // The first group's 30 lines, 31 down to 2, and nothing of the second.
    std::string first_group;
    for (int i = 31; i >= 2; --i)
        first_group += line(std::to_string(i), first_twenty_of_31);
    EXPECT_EQ(read_file(result), first_group);
}

TEST(IndexResultFile, IsCreatedWithTheUmaskApplied) {
    ScratchFolder folder;
    const std::string result = folder.file("result.txt");
    const mode_t previous = umask(027);
    index_all_pictures(folder.write("db.json", "{}"), result);
    umask(previous);
    const auto permissions = std::filesystem::status(result).permissions();
    EXPECT_EQ(permissions, std::filesystem::perms::owner_read |
                               std::filesystem::perms::owner_write |
                               std::filesystem::perms::group_read);
}

struct FailureCase {
    const char* name;
    std::string database;
    std::string report;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexFailures : public ::testing::TestWithParam<FailureCase> {};

// Every limit and load failure is met before the result file is opened: no file appears. Each
// shard checks the whole database, so every shard fails alike, the empty ones included.
TEST_P(IndexFailures, ReportAndCreateNoFile) {
    ScratchFolder folder;
    const std::string database = folder.write("db.json", GetParam().database);
    for (const IndexShard shard : {IndexShard{1, 1}, IndexShard{1, 3}, IndexShard{3, 3}}) {
        SCOPED_TRACE(std::to_string(shard.number) + "/" + std::to_string(shard.count));
        const std::string result = folder.file("result.txt");
        std::string report;
        try {
            index_all_pictures(database, result, shard, IndexProgress{});
        } catch (const Failure& failure) {
            report = failure_report(failure);
        }
        EXPECT_EQ(report, GetParam().report);
        EXPECT_FALSE(std::filesystem::exists(result));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Databases, IndexFailures,
    ::testing::Values(
        FailureCase{"TopLevelArray", R"(["1","2"])", "Unable to parse JSON"},
        FailureCase{"TopLevelString", R"("abc")", "Unable to parse JSON"},
        FailureCase{"NotJson", R"({"1":"a",})",
                    "Unable to parse JSON: trailing comma at line 1 column 10"},
        FailureCase{"NotUtf8", "{\"1\":\"\xff\"}",
                    "Unable to read the file content: stream did not contain valid UTF-8 "
                    "(invalid data)"},
        FailureCase{"LetterOrdId", R"({"1":"a","abc":"b"})", R"(Ord ID is not a number: "abc")"},
        FailureCase{"NegativeOrdId", R"({"1":"a","-1":"b"})", R"(Ord ID is not a number: "-1")"},
        FailureCase{"PlusAlone", R"({"1":"a","+":"b"})", R"(Ord ID is not a number: "+")"},
        FailureCase{"EmptyOrdId", R"({"1":"a","":"b"})", R"(Ord ID is not a number: "")"},
        FailureCase{"SpaceInOrdId", R"({"1":"a"," 2":"b"})", R"(Ord ID is not a number: " 2")"},
        FailureCase{"AboveTheLargestValue", R"({"1":"a","18446744073709551616":"b"})",
                    R"(Ord ID is not a number: "18446744073709551616")"},
        // The ord ID is quoted as a JSON string.
        FailureCase{"OrdIdWithAQuote", R"({"1":"a","x\"y":"b"})",
                    R"(Ord ID is not a number: "x\"y")"},
        // Also when no value is a string: the processing order is formed first.
        FailureCase{"OrdIdAmongNonStrings", R"({"1":1,"x":2})", R"(Ord ID is not a number: "x")"},
        // The first non-string in processing order (highest value first).
        FailureCase{"NonStringAmongStrings", R"({"1":"a","2":5,"3":"c","4":null})",
                    R"(Hash is not string: "4")"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

std::string failure_of(const std::string& database, const std::string& result) {
    try {
        index_all_pictures(database, result);
    } catch (const Failure& failure) {
        return failure_report(failure);
    }
    return "no failure";
}

TEST(IndexFileFailures, MissingDatabaseCreatesNoResultFile) {
    ScratchFolder folder;
    EXPECT_EQ(failure_of(folder.file("missing.json"), folder.file("result.txt")),
              "Unable to open the file: No such file or directory (os error 2, ENOENT)");
    EXPECT_FALSE(std::filesystem::exists(folder.file("result.txt")));
}

TEST(IndexFileFailures, ResultFileThatIsADirectory) {
    ScratchFolder folder;
    EXPECT_EQ(failure_of(folder.write("db.json", R"({"1":"a"})"), folder.path.string()),
              "Unable to open the result file: Is a directory (os error 21, EISDIR)");
}

TEST(IndexFileFailures, ResultFileInAMissingFolder) {
    ScratchFolder folder;
    EXPECT_EQ(failure_of(folder.write("db.json", R"({"1":"a"})"), folder.file("no/result.txt")),
              "Unable to open the result file: No such file or directory (os error 2, ENOENT)");
}

TEST(IndexFileFailures, WriteThatFails) {
    ScratchFolder folder;
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    EXPECT_EQ(failure_of(folder.write("db.json", R"({"1":"a"})"), "/dev/full"),
              "Unable to write data to the file: No space left on device (os error 28, ENOSPC)");
}

TEST(IndexFileFailures, DatabaseWithoutStringsStillCreatesTheResultFile) {
    ScratchFolder folder;
    const std::string result = folder.file("result.txt");
    index_all_pictures(folder.write("db.json", R"({"1":true})"), result);
    EXPECT_TRUE(std::filesystem::exists(result));
    EXPECT_EQ(read_file(result), "");
}

struct GroupSplitCase {
    std::uint64_t group_count;
    std::uint64_t shards;
};

// Every shard's groups follow the previous shard's, the shards cover all groups, and their sizes
// differ by one at most, the longer ones first.
TEST(IndexShards, SplitTheGroupsIntoContiguousNearlyEqualRuns) {
    const std::vector<GroupSplitCase> cases = {
        {0, 1}, {0, 4}, {1, 1},  {1, 3},   {7, 1},          {7, 2},
        {7, 3}, {7, 7}, {7, 10}, {100, 7}, {143165577, 16},  // as many groups as the largest
                                                             // database has
    };
    for (const GroupSplitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.group_count) + " groups, " + std::to_string(c.shards));
        const std::uint64_t shortest = c.group_count / c.shards;
        std::uint64_t next = 0;
        for (std::uint64_t k = 1; k <= c.shards; ++k) {
            const IndexGroupRange range = groups_of_shard(c.group_count, {k, c.shards});
            EXPECT_EQ(range.first, next) << "shard " << k;
            const std::uint64_t size = range.end - range.first;
            EXPECT_EQ(size, k <= c.group_count % c.shards ? shortest + 1 : shortest)
                << "shard " << k;
            next = range.end;
        }
        EXPECT_EQ(next, c.group_count);
    }
}

TEST(IndexShards, SplitWithoutOverflowForAnyCountOfShards) {
    constexpr std::uint64_t most = 18446744073709551615u;
    struct Case {
        std::uint64_t group_count;
        IndexShard shard;
        std::uint64_t first;
        std::uint64_t end;
    };
    const std::vector<Case> cases = {
        {.group_count = 143165577, .shard = {1, most}, .first = 0, .end = 1},
        {.group_count = 143165577,
         .shard = {143165577, most},
         .first = 143165576,
         .end = 143165577},
        {.group_count = 143165577,
         .shard = {143165578, most},
         .first = 143165577,
         .end = 143165577},
        {.group_count = 143165577, .shard = {most, most}, .first = 143165577, .end = 143165577},
        {.group_count = 143165577,
         .shard = {most - 1, most - 1},
         .first = 143165577,
         .end = 143165577},
        {.group_count = 143165577, .shard = {1, 2}, .first = 0, .end = 71582789},
        {.group_count = 143165577, .shard = {2, 2}, .first = 71582789, .end = 143165577},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard.number) + "/" + std::to_string(c.shard.count));
        const IndexGroupRange range = groups_of_shard(c.group_count, c.shard);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.end, c.end);
    }
}

// A random database: `pictures` numeric ord IDs in shuffled order (some with a '+' or leading
// zeros), hashes of 6 to 10 characters over three symbols, one of them not ASCII, so that
// scores tie often and the order of tied records shows.
std::string random_database(std::size_t pictures, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint64_t> values(pictures);
    for (std::size_t i = 0; i < pictures; ++i)
        values[i] = 3 * i + 1 + generator() % 3;
    std::shuffle(values.begin(), values.end(), generator);
    const std::vector<std::string> symbols = {"a", "b", "\u00e9"};
    std::string out = "{";
    for (std::size_t i = 0; i < pictures; ++i) {
        if (i != 0) out += ',';
        std::string ord_id = std::to_string(values[i]);
        if (generator() % 10 == 0) ord_id = "00" + ord_id;
        if (generator() % 10 == 0) ord_id = "+" + ord_id;
        out += '"' + ord_id + "\":\"";
        const std::size_t length = 6 + generator() % 5;
        for (std::size_t position = 0; position < length; ++position)
            out += symbols[generator() % symbols.size()];
        out += '"';
    }
    return out + "}";
}

TEST(IndexShards, AppendedInOrderAreTheWholeRunByteForByte) {
    struct Case {
        std::size_t pictures;
        std::uint32_t seed;
    };
    // 1 group; 7 groups, the last one short; exactly 4 groups.
    for (const Case& c : {Case{25, 1}, Case{200, 2}, Case{120, 3}}) {
        ScratchFolder folder;
        const std::string database = folder.write("db.json", random_database(c.pictures, c.seed));
        const std::string whole = folder.file("whole.txt");
        index_all_pictures(database, whole);
        const std::string expected = read_file(whole);
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'),
                  static_cast<std::ptrdiff_t>(c.pictures));

        const std::uint64_t groups = (c.pictures + 29) / 30;
        for (const std::uint64_t shards :
             {std::uint64_t{2}, std::uint64_t{3}, groups, groups + 5}) {
            SCOPED_TRACE(std::to_string(c.pictures) + " pictures in " + std::to_string(shards) +
                         " shards");
            const std::string result = folder.file("shards-" + std::to_string(shards) + ".txt");
            std::size_t lines_so_far = 0;
            for (std::uint64_t k = 1; k <= shards; ++k) {
                index_all_pictures(database, result, {k, shards}, IndexProgress{});
                // Whole groups only, so each shard's lines end where a group ends.
                const std::string so_far = read_file(result);
                const auto lines =
                    static_cast<std::size_t>(std::count(so_far.begin(), so_far.end(), '\n'));
                EXPECT_TRUE(lines == c.pictures || lines % 30 == 0) << lines;
                EXPECT_GE(lines, lines_so_far);
                lines_so_far = lines;
            }
            EXPECT_EQ(read_file(result), expected);
        }
    }
}

TEST(IndexShards, ReportTheShardsOwnProgress) {
    ScratchFolder folder;
    // 61 pictures: groups of 30, 30 and 1; two shards hold two groups and one.
    const std::string database = folder.write("db.json", same_hash_database(1, 61, "q"));
    struct Case {
        IndexShard shard;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    };
    const std::vector<Case> cases = {
        {.shard = {1, 2}, .calls = {{30, 60}, {60, 60}}},
        {.shard = {2, 2}, .calls = {{1, 1}}},
        {.shard = {3, 3}, .calls = {{1, 1}}},
        {.shard = {4, 5}, .calls = {}},  // no groups, no lines, no call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard.number) + "/" + std::to_string(c.shard.count));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        const IndexProgress progress{[&](std::uint64_t done, std::uint64_t total) {
            calls.push_back({done, total});
        }};
        index_all_pictures(database, folder.file("result.txt"), c.shard, progress);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(IndexShards, OutsideOneToCountStopBeforeAnythingIsRead) {
    ScratchFolder folder;
    const std::string result = folder.file("result.txt");
    for (const IndexShard shard : {IndexShard{0, 1}, IndexShard{3, 2}, IndexShard{1, 0}}) {
        std::string report;
        try {
            index_all_pictures(folder.file("missing.json"), result, shard, IndexProgress{});
        } catch (const Failure& failure) {
            report = failure_report(failure);
        }
        EXPECT_EQ(report, "Invalid index shard: " + std::to_string(shard.number) + "/" +
                              std::to_string(shard.count));
    }
    EXPECT_FALSE(std::filesystem::exists(result));
}

}  // namespace
}  // namespace kinview
