// The index run's streaming load against the exact loader: every database gives the same
// result file, or the same report, whichever of the two reads it. The loader's twin of a
// database is the same object with a number as the first member's earlier value, which the
// string after it replaces but which the streaming load leaves to the loader.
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

// The same database with its first member's name given a number first.
std::string loaders_twin(const std::string& database) {
    // The copy is cut out of the text, not parsed: for {"5":"ab01"} open is 1 and close is 3, so
    // the pieces are the brace, "5": and 0, followed by the whole rest, giving {"5":0,"5":"ab01"}.
    // The first quote followed by a colon ends the name, so a first name must not hold an escaped
    // quote with a colon after it.
    const std::size_t open = database.find('"');
    const std::size_t close = database.find("\":", open + 1);
    // Testing after both searches is sound: with no quote at all, open + 1 wraps round to 0 and
    // the second search simply starts at the beginning. Returning the text unchanged lets the
    // caller go on, while ADD_FAILURE has already failed the test.
    if (open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "no member in " << database;
        return database;
    }
    return database.substr(0, open) + database.substr(open, close + 2 - open) + "0," +
           database.substr(open);
}

// The result file, or the report and that no file was made.
std::string outcome_of(const ScratchFolder& folder, const std::string& database) {
    // Each call writes db.json anew and clears the result file, so two calls on one folder do not
    // affect each other. The comparisons below rely on this, since the order in which the two
    // arguments of EXPECT_EQ are evaluated is unspecified.
    const std::string path = folder.write("db.json", database);
    const std::string result = folder.file("result.txt");
    // A result left by an earlier call would otherwise be read as this one's, or be counted as a
    // file made by a failed run. Removing a path that does not exist is no error.
    std::filesystem::remove(result);
    try {
        index_all_pictures(path, result);
    } catch (const Failure& failure) {
        std::string report = "failed: ";
        report += failure_report(failure);
        // The suffix makes a leftover file part of the compared text. The reports expected in the
        // cases never carry it, so a fault that leaves a file behind fails its test even when the
        // message is right.
        if (std::filesystem::exists(result)) report += " (a file)";
        return report;
    }
    return read_file(result);
}

// Tells only whether the streaming load takes the database, at the vector level of the processor
// running the test. What it read is dropped here; the content is checked through the result files
// of outcome_of.
bool streams(const ScratchFolder& folder, const std::string& database) {
    StreamedDatabase streamed;
    return read_streamed_database(processor_vector_level(), folder.write("db.json", database),
                                  streamed);
}

// One database with what is expected of it. The name becomes the end of the test's name, so it
// must be unique in its suite and hold only letters, digits and underscores.
struct LoadCase {
    const char* name;
    std::string database;
    bool streamed;  // whether the streaming load answers for it
    // For a fault, the loader's report (the twin would move its column).
    const char* report = nullptr;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it a failure or a test listing would show the raw bytes of the struct; the
// name is enough, as some databases run to hundreds of kilobytes.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(IndexLoading, GivesTheLoadersResult) {
    ScratchFolder folder;
    const LoadCase& c = GetParam();
    EXPECT_EQ(streams(folder, c.database), c.streamed);
    // A fault is held against a fixed text because the twin has more characters before it: "1":0,
    // adds six, so an error at column 21 would be reported at column 27 and the two outcomes could
    // never be equal.
    if (c.report != nullptr) {
        EXPECT_EQ(outcome_of(folder, c.database), std::string("failed: ") + c.report);
        return;
    }
    // The twin has to be refused by the streaming load. If it were taken, the next comparison
    // would set the streaming load against itself and prove nothing about the exact loader.
    EXPECT_FALSE(streams(folder, loaders_twin(c.database)));
    EXPECT_EQ(outcome_of(folder, c.database), outcome_of(folder, loaders_twin(c.database)));
}

// The UTF-8 of code point c.
std::string utf8_of(char32_t c) {
    // The shifts bind tighter than the masks, and the masks tighter than the bitwise or, so c >> 6
    // & 0x3F is the second lowest group of six bits. For 0x4E2D the three bytes are E4, B8 and AD.
    // Surrogates and values above 0x10FFFF are not checked for, so callers must keep them out.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Hashes longer than the slices take, their marks ASCII letters or 120 code points beyond ASCII.
std::string long_hashes(bool beyond_ascii) {
    // Forty members named 0, 3, 6 up to 117, each with a hash of 1100 symbols that is mostly the
    // letter a.
    std::string out = "{";
    for (int i = 0; i < 40; ++i) {
        if (i != 0) out += ',';
        out += '"';
        out += std::to_string(i * 3);
        out += "\":\"";
        for (int k = 0; k < 1100; ++k) {
            // The distance between marks grows with the member: hash 0 has one at every 7th place,
            // hash 39 at every 46th. The hashes therefore agree in long stretches and differ at
            // scattered places over their whole length.
            if (k % (7 + i) != 0) {
                out += 'a';
            } else if (beyond_ascii) {
                // These are the code points 0x100 to 0x177, two bytes each in UTF-8. Adding i
                // shifts the sequence, so two hashes with a mark at the same place usually differ
                // there.
                out += utf8_of(static_cast<char32_t>(0x100 + (k + i) % 120));
            } else {
                out += static_cast<char>('b' + k % 5);
            }
        }
        out += '"';
    }
    return out + "}";
}

// Every ASCII character, escaped, and `beyond` code points beyond ASCII: more than 254 symbols
// in all take two bytes each, more than 65534 are the exact loader's.
std::string every_ascii_and(std::size_t beyond) {
    std::vector<std::string> symbols;
    for (unsigned c = 0; c < 128; ++c) {
        // An escape is six characters and the closing null, which fits in eight. All of ASCII is
        // escaped because the quote, the backslash and the control characters may not stand bare
        // in a JSON string.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        symbols.emplace_back(escape);
    }
    for (std::size_t j = 0; j < beyond; ++j) {
        const auto c = static_cast<char32_t>(0x3000 + j);
        // From j = 43008 on, 0x3000 + j reaches 0xD800, and adding 0x800 moves it to 0xE000, past
        // the surrogates. The mapping stays one to one, so the count of distinct symbols is
        // exactly 128 + beyond, which the cases at the limits depend on.
        symbols.push_back(utf8_of(c < 0xD800 ? c : c + 0x800));  // no surrogates
    }
    std::string out = "{";
    // Every symbol has to occur, or the alphabet would be smaller than asked for. The offsets 0,
    // 5, 10 and 15 leave each remainder modulo 4 once, and the 30 extra members carry the index
    // past the end to reach the low symbols. Of 254 symbols, number 2 comes up as 256 = 4 * 64 in
    // member 64, while a quarter of the count gives only members 0 to 62.
    for (std::size_t i = 0; i < symbols.size() / 4 + 30; ++i) {
        if (i != 0) out += ',';
        out += '"' + std::to_string(i) + "\":\"";
        for (std::size_t k = 0; k < 4; ++k)
            out += symbols[(i * 4 + k * 5) % symbols.size()];
        out += '"';
    }
    return out + "}";
}

// Cases without a report are compared with their twin, those with one against the fixed text. The
// symbol counts sit on both sides of a limit: 128 + 126 is 254, the next cases are 255 and 256,
// and 65534 is the last count that streams while 65535 does not. In the seventeenth symbol cases
// the first hash uses up to sixteen symbols, and the new one turns up in the middle of a later
// hash, as g does in 01g23.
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
        LoadCase{
            .name = "HashesTooLongForTheSlices", .database = long_hashes(false), .streamed = true},
        LoadCase{.name = "HashesBeyondAsciiTooLongForTheSlices",
                 .database = long_hashes(true),
                 .streamed = true},
        LoadCase{.name = "ANonAsciiHash",
                 .database = R"({"1":"ab","2":"a\u00e9","3":"ab"})",
                 .streamed = true},
        LoadCase{.name = "ANonAsciiHashUnescaped",
                 .database = "{\"1\":\"ab\",\"2\":\"a\u00e9\"}",
                 .streamed = true},
        LoadCase{.name = "TwoThreeAndFourByteCodePoints",
                 .database = "{\"1\":\"\u00e9\u4e2d\U0001F600\",\"2\":\"\u00e9\u00e9\U0001F600\","
                             "\"3\":\"\u4e2d\u4e2d\u4e2d\",\"4\":\"\U0001F600\u00e9\u4e2d\"}",
                 .streamed = true},
        LoadCase{
            .name = "MixedWithAsciiUnequalLengthsAndRepeats",
            .database =
                "{\"1\":\"a\u00e9b\u4e2d\",\"2\":\"ab\",\"3\":\"\u00e9\u00e9\u00e9\u00e9\u00e9\","
                "\"1\":\"\u4e2da\",\"4\":\"a\u00e9b\u4e2d\U0001F600x\",\"2\":\"\"}",
            .streamed = true},
        LoadCase{
            .name = "SeventeenthSymbolIsNonAsciiInsideAHash",
            .database = "{\"1\":\"0123456789abcde\u00e9\",\"2\":\"e\u00e9\",\"3\":\"01\u4e2d23\","
                        "\"4\":\"\u00e90\u4e2d\",\"1\":\"\u4e2d0\"}",
            .streamed = true},
        // Escapes stand for the characters they write: the same code point escaped and not
        // matches, two surrogate pairs of one leading half do not.
        LoadCase{
            .name = "EscapedCharactersAndSurrogatePairs",
            .database = R"({"1":"a\u00e9\"\\\/\b\f\n\r\t",)"
                        R"("5":"a\u00E9\u0022\u005c/\u0008\f\u000A\r\t",)"
                        R"("2":"\ud83d\ude00\u0000\u4E2D\n","3":"\ud83d\ude01\u0000\u4e2d\\",)"
                        "\"4\":\"\U0001F600\\u0000\u4e2d\\\\\",\"6\":\"x\U0001F601\u4e2d\\\\\"}",
            .streamed = true},
        LoadCase{.name = "TwoHundredFiftyFourSymbols",
                 .database = every_ascii_and(126),
                 .streamed = true},
        LoadCase{.name = "TwoHundredFiftyFiveSymbols",
                 .database = every_ascii_and(127),
                 .streamed = true},
        LoadCase{.name = "TwoHundredFiftySixSymbols",
                 .database = every_ascii_and(128),
                 .streamed = true},
        LoadCase{.name = "FourHundredSymbols", .database = every_ascii_and(272), .streamed = true},
        LoadCase{
            .name = "ThreeThousandSymbols", .database = every_ascii_and(2872), .streamed = true},
        LoadCase{.name = "MostSymbolsInTwoBytes",
                 .database = every_ascii_and(65534 - 128),
                 .streamed = true},
        LoadCase{.name = "OneSymbolMoreThanTwoBytesTake",
                 .database = every_ascii_and(65535 - 128),
                 .streamed = false},
        LoadCase{.name = "LoneTrailingSurrogateEscaped",
                 .database = R"({"1":"ab","2":"a\udc00","3":"ab"})",
                 .streamed = false,
                 .report = "Unable to parse JSON: lone leading surrogate in hex escape at line 1 "
                           "column 22"},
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
        // All alphabets run inside one test, so the trace is what tells which of them a failure
        // belongs to.
        SCOPED_TRACE(alphabet);
        // Seeding with the alphabet size gives the same database on every run. The draws below use
        // plain remainders, not the library's distributions, whose results may differ between
        // standard libraries.
        std::mt19937 generator(static_cast<std::uint32_t>(alphabet));
        std::string database = "{";
        for (int i = 0; i < 700; ++i) {
            if (i != 0) database += ',';
            // About one name in ten is drawn from 0 to 699 and the others are the member's own
            // number. A drawn name can repeat an earlier member or be repeated by a later one, so
            // replaced values lie at varying distances.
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
        // This must hold for the next comparison to mean anything: a database the streaming load
        // refused would go through the exact loader on both sides.
        EXPECT_TRUE(streams(folder, database));
        EXPECT_EQ(outcome_of(folder, database), outcome_of(folder, loaders_twin(database)));
    }
}

// Random hashes over code points beyond ASCII of all three lengths and a few ASCII ones, a
// byte a symbol up to 128 distinct ones beyond ASCII, two bytes past them.
TEST(IndexLoadingRandom, GivesTheLoadersResultOverCodePointsBeyondAscii) {
    ScratchFolder folder;
    for (const std::size_t beyond : {5, 11, 128, 129, 252, 400, 3000}) {
        SCOPED_TRACE(beyond);
        std::vector<std::string> symbols = {"a", "7", "~"};
        for (std::size_t j = 0; j < beyond; ++j) {
            // The three kinds take turns and their ranges do not meet for j below 3000, so all
            // symbols are distinct. The first kind starts with two bytes in UTF-8, but from j =
            // 1824 it reaches 0x800 and takes three.
            const char32_t c = j % 3 == 0 ? 0xE0 + j : j % 3 == 1 ? 0x4E00 + j : 0x1F600 + j;
            symbols.push_back(utf8_of(c));
        }
        std::mt19937 generator(static_cast<std::uint32_t>(beyond));
        std::string database = "{";
        std::size_t next = 0;
        for (std::size_t i = 0; i < 600; ++i) {
            if (i != 0) database += ',';
            const auto name = generator() % 10 == 0 ? generator() % 600 : static_cast<unsigned>(i);
            database += '"' + std::to_string(name) + "\":\"";
            // Every symbol occurs in the first hashes, then they are drawn at random.
            const std::size_t length = 1 + generator() % 14;
            // The counter next runs on from hash to hash: if the first has five symbols, the
            // second starts at symbol 5. The largest alphabet has 3003 symbols, and 600 hashes of
            // 7.5 symbols on average offer about 4500 places.
            for (std::size_t k = 0; k < length; ++k, ++next)
                database += symbols[next < symbols.size() ? next : generator() % symbols.size()];
            database += '"';
        }
        database += "}";
        EXPECT_TRUE(streams(folder, database));
        EXPECT_EQ(outcome_of(folder, database), outcome_of(folder, loaders_twin(database)));
    }
}

// Hashes of one length over several blocks of lanes, which move into candidate order and
// take their planes in place where they can: two symbols a byte (even lengths) or one, an odd
// length that stays in file order, alphabets from one symbol to forty, repeated names; past
// forty, code points beyond ASCII, two bytes a symbol past 254 of them.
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
    std::vector<std::string> symbols;
    for (std::size_t j = 0; j < c.alphabet; ++j) {
        // The string holds exactly forty characters, so it may be indexed only up to that size.
        // Larger alphabets use consecutive code points from 0x4E00, each three bytes in UTF-8.
        symbols.push_back(c.alphabet <= 40
                              ? std::string(1, "0123456789abcdefghijklmnopqrstuvwxyzABCD"[j])
                              : utf8_of(static_cast<char32_t>(0x4E00 + j)));
    }
    // Alphabet and length together make the seed, 16064 for Hex64, so cases that share an alphabet
    // still draw different hashes.
    std::mt19937 generator(static_cast<std::uint32_t>(c.alphabet * 1000 + c.length));
    std::vector<unsigned> names(c.pictures);
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = static_cast<unsigned>(i * 7 + 3);
    std::shuffle(names.begin(), names.end(), generator);
    std::string database = "{";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) database += ',';
        // Every fifth member takes a name from halfway back. Member 4 takes names[2], a true
        // repeat that replaces the hash of member 2. Member 9 takes names[4], which member 4 had
        // passed over, so that name occurs there for the first time. Half of these members are
        // thus repeats, and some names move to a later place.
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

// With one symbol all 1100 hashes are the same six characters, so every picture shares one hash.
// The case of 40 pictures covers an input with no full block, and length 13 one whose symbols
// cannot all be paired.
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
        OneLengthCase{.name = "FewerThanABlock", .alphabet = 16, .length = 32, .pictures = 40},
        OneLengthCase{.name = "FourHundredCodePoints", .alphabet = 400, .length = 64},
        OneLengthCase{.name = "TwoThousandCodePointsRepeated",
                      .alphabet = 2000,
                      .length = 7,
                      .repeats = true}),
    [](const ::testing::TestParamInfo<OneLengthCase>& info) {
        // GoogleTest appends this text to the test's name, so a single case can be chosen with a
        // filter.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace kinview
