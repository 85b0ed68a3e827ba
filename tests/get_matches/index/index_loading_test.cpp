// The index run's streaming load against the exact loader: every database gives the same
// result file, or the same report, whichever of the two reads it. The loader's twin of a
// database is the same object with one character of a hash written as a \u escape, which the
// streaming load leaves to the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/index/index_all_pictures.hpp"
#include "get_matches/index/streamed_database.hpp"
#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

using test_support::read_file;
using test_support::ScratchFolder;

// The same database with the first letter or digit that opens a hash escaped.
std::string loaders_twin(const std::string& database) {
    for (std::size_t at = database.find("\":\""); at != std::string::npos;
         at = database.find("\":\"", at + 1)) {
        const auto c = static_cast<unsigned char>(database[at + 3]);
        if (std::isalnum(c) == 0) continue;
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        std::string twin = database.substr(0, at + 3);
        twin += escape;
        twin += database.substr(at + 4);
        return twin;
    }
    ADD_FAILURE() << "no hash to escape in " << database;
    return database;
}

// The result file, or the report and that no file was made.
std::string outcome_of(const ScratchFolder& folder, const std::string& database) {
    const std::string path = folder.write("db.json", database);
    const std::string result = folder.file("result.txt");
    std::filesystem::remove(result);
    try {
        index_all_pictures(path, result);
    } catch (const Failure& failure) {
        std::string report = "failed: ";
        report += failure_report(failure);
        if (std::filesystem::exists(result)) report += " (a file)";
        return report;
    }
    return read_file(result);
}

bool streams(const ScratchFolder& folder, const std::string& database) {
    StreamedDatabase streamed;
    return read_streamed_database(processor_vector_level(), folder.write("db.json", database),
                                  streamed);
}

struct LoadCase {
    const char* name;
    std::string database;
    bool streamed;  // whether the streaming load answers for it
    // For a fault, the loader's report (the twin would move its column).
    const char* report = nullptr;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(IndexLoading, GivesTheLoadersResult) {
    ScratchFolder folder;
    const LoadCase& c = GetParam();
    EXPECT_EQ(streams(folder, c.database), c.streamed);
    if (c.report != nullptr) {
        EXPECT_EQ(outcome_of(folder, c.database), std::string("failed: ") + c.report);
        return;
    }
    EXPECT_FALSE(streams(folder, loaders_twin(c.database)));
    EXPECT_EQ(outcome_of(folder, c.database), outcome_of(folder, loaders_twin(c.database)));
}

std::string long_hashes() {
    std::string out = "{";
    for (int i = 0; i < 40; ++i) {
        if (i != 0) out += ',';
        std::string hash(1100, 'a');
        for (int k = 0; k < 1100; k += 7 + i)
            hash[static_cast<std::size_t>(k)] = static_cast<char>('b' + k % 5);
        out += '"';
        out += std::to_string(i * 3);
        out += "\":\"";
        out += hash;
        out += '"';
    }
    return out + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Databases, IndexLoading,
    ::testing::Values(
        LoadCase{
            .name = "RepeatedNamesKeepTheirLastValue",
            .database = R"({"5":"ab01","7":"ab02","5":"ffff","9":"ab01","7":"0000","5":"ab00"})",
            .streamed = true},
        LoadCase{
            .name = "RepeatOfTheFirstAndTheLast",
            .database = R"({"1":"aaaa","2":"aaab","3":"abbb","1":"bbbb","4":"aaaa","4":"aabb"})",
            .streamed = true},
        LoadCase{.name = "EscapesInNames",
                 .database = R"({"1\u0030":"abcd","2":"abce","\u0033":"bbcd","1\u0030":"a"})",
                 .streamed = true},
        LoadCase{.name = "NamesSharingTheirFirstEightBytes",
                 .database = R"({"1234567890":"ab","1234567891":"ab","12345678":"ab",)"
                             R"("+12345678":"ab","0012345678":"ab","12345678900":"ba"})",
                 .streamed = true},
        LoadCase{
            .name = "TextOrdIds", .database = R"({"1":"ab","x":"cd","w":"ab"})", .streamed = true},
        LoadCase{.name = "TextOrdIdWithAQuote",
                 .database = R"({"1":"ab","x\"y":"cd"})",
                 .streamed = true},
        LoadCase{.name = "OneTextOrdId", .database = R"({"a picture":"ab"})", .streamed = true},
        LoadCase{.name = "NonStringValues",
                 .database = R"({"1":"ab","2":5,"3":"ac"})",
                 .streamed = false},
        LoadCase{.name = "NonStringOverriddenByAString",
                 .database = R"({"1":"ab","2":5,"2":"ac"})",
                 .streamed = false},
        LoadCase{
            .name = "SeventeenthSymbolInsideAHash",
            .database = R"({"1":"0123456789abcdef","2":"fedcba98","3":"01g23","4":"0g","1":"g0"})",
            .streamed = true},
        LoadCase{.name = "RepeatsAfterManySymbols",
                 .database = R"({"1":"0123456789abcdefXYZ","2":"XYZ","1":"Z0","3":"","2":"0"})",
                 .streamed = true},
        LoadCase{.name = "EmptyHashes",
                 .database = R"({"1":"","2":"ab","3":"","4":"b"})",
                 .streamed = true},
        LoadCase{.name = "HashesTooLongForTheSlices", .database = long_hashes(), .streamed = true},
        LoadCase{.name = "ANonAsciiHash",
                 .database = R"({"1":"ab","2":"a\u00e9","3":"ab"})",
                 .streamed = false},
        LoadCase{.name = "ANonAsciiHashUnescaped",
                 .database = "{\"1\":\"ab\",\"2\":\"a\u00e9\"}",
                 .streamed = false},
        LoadCase{.name = "TruncatedAfterMembers",
                 .database = R"({"1":"ab","2":"ac","3":"ad")",
                 .streamed = false,
                 .report = "Unable to parse JSON: EOF while parsing an object at line 1 column 27"},
        LoadCase{.name = "TrailingTextAfterTheObject",
                 .database = R"({"1":"ab","2":"ac"} x)",
                 .streamed = false,
                 .report = "Unable to parse JSON: trailing characters at line 1 column 21"},
        LoadCase{.name = "InvalidUtf8InALaterName",
                 .database = "{\"1\":\"ab\",\"2\":\"ac\",\"\xff\":\"ad\"}",
                 .streamed = false,
                 .report = "Unable to read the file content: stream did not contain valid UTF-8 "
                           "(invalid data)"},
        LoadCase{.name = "BadEscapeInALaterName",
                 .database = R"({"1":"ab","2":"ac","\q":"ad"})",
                 .streamed = false,
                 .report = "Unable to parse JSON: invalid escape at line 1 column 22"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Random databases over alphabets of 2 to 40 ASCII symbols, on both sides of sixteen, with
// repeated names and hashes of varied length, some of them in the same group.
TEST(IndexLoadingRandom, GivesTheLoadersResultOverEveryAlphabetSize) {
    const std::string symbols = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ScratchFolder folder;
    for (const std::size_t alphabet : {2, 9, 16, 17, 40}) {
        SCOPED_TRACE(alphabet);
        std::mt19937 generator(static_cast<std::uint32_t>(alphabet));
        std::string database = "{";
        for (int i = 0; i < 700; ++i) {
            if (i != 0) database += ',';
            const auto name = generator() % 10 == 0 ? generator() % 700 : static_cast<unsigned>(i);
            database += '"';
            database += std::to_string(name);
            database += "\":\"";
            const std::size_t length = 1 + generator() % 12;
            for (std::size_t k = 0; k < length; ++k)
                database += symbols[generator() % alphabet];
            database += '"';
        }
        database += "}";
        EXPECT_TRUE(streams(folder, database));
        EXPECT_EQ(outcome_of(folder, database), outcome_of(folder, loaders_twin(database)));
    }
}

// Hashes of one length over several blocks of lanes, which move into candidate order and
// take their planes in place where they can: two symbols a byte (even lengths) or one, an odd
// length that stays in file order, alphabets from one symbol to forty, repeated names.
struct OneLengthCase {
    const char* name;
    std::size_t alphabet;
    std::size_t length;
    std::size_t pictures = 1100;
    bool repeats = false;
};

class IndexLoadingOneLength : public ::testing::TestWithParam<OneLengthCase> {};

TEST_P(IndexLoadingOneLength, GivesTheLoadersResult) {
    const OneLengthCase& c = GetParam();
    const std::string symbols = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    std::mt19937 generator(static_cast<std::uint32_t>(c.alphabet * 1000 + c.length));
    std::vector<unsigned> names(c.pictures);
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = static_cast<unsigned>(i * 7 + 3);
    std::shuffle(names.begin(), names.end(), generator);
    std::string database = "{";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) database += ',';
        const unsigned name = c.repeats && i % 5 == 4 ? names[i / 2] : names[i];
        database += '"' + std::to_string(name) + "\":\"";
        for (std::size_t k = 0; k < c.length; ++k)
            database += symbols[generator() % c.alphabet];
        database += '"';
    }
    database += "}";
    ScratchFolder folder;
    EXPECT_TRUE(streams(folder, database));
    EXPECT_EQ(outcome_of(folder, database), outcome_of(folder, loaders_twin(database)));
}

INSTANTIATE_TEST_SUITE_P(
    Databases, IndexLoadingOneLength,
    ::testing::Values(
        OneLengthCase{.name = "Hex64", .alphabet = 16, .length = 64},
        OneLengthCase{.name = "Hex16Repeated", .alphabet = 16, .length = 16, .repeats = true},
        OneLengthCase{.name = "OddLengthStaysInFileOrder", .alphabet = 16, .length = 13},
        OneLengthCase{.name = "NineSymbols", .alphabet = 9, .length = 30},
        OneLengthCase{.name = "ThreeSymbols", .alphabet = 3, .length = 10},
        OneLengthCase{.name = "OneSymbol", .alphabet = 1, .length = 6},
        OneLengthCase{
            .name = "FortySymbolsAByteEach", .alphabet = 40, .length = 21, .repeats = true},
        OneLengthCase{.name = "FewerThanABlock", .alphabet = 16, .length = 32, .pictures = 40}),
    [](const ::testing::TestParamInfo<OneLengthCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace kinview
