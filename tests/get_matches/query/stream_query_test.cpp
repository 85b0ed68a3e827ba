// The streaming query against the path that loads the whole database: the same answer on
// every input, or no answer (and the loading path then reports or answers).
#include "get_matches/query/stream_query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/database/member_pass.hpp"
#include "get_matches/query/get_matches.hpp"
#include "get_matches/query/reference_guess.hpp"
#include "support/scratch_folder.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using namespace std::string_literals;

// The largest 64-bit value, so a top_n of this cuts nothing off.
constexpr std::uint64_t all = 18446744073709551615ULL;

using test_support::levels_to_test;

// A Failure becomes text with the prefix "failure: ", so that an answer and an error can be
// compared as plain strings. The prefix is also what the random test looks for to tell the two
// apart, so both places must change together.
std::string exact_outcome(const std::string& path, const std::optional<std::string>& ord_id,
                          const std::optional<std::string>& file_hash, std::uint64_t top_n) {
    try {
        return get_matches_exact(path, ord_id, file_hash, top_n);
    } catch (const Failure& failure) {
        return "failure: "s + failure_report(failure);
    }
}

// Whether stream_get_matches is to return a value or an empty optional. An empty optional is a
// correct result here: it hands the query to the exact path.
enum class Expect { streams, falls_back };

// One query and its expected way of ending. Each field but the name has a default, so a case
// states only what differs; one that leaves expect alone must stream. check_case never reads
// database: the caller writes the file and passes its path, which lets the large tests run many
// cases on one file.
struct StreamCase {
    std::string name;
    std::string database{};  // the file, when the case writes it
    std::optional<std::string> ord_id{};
    std::optional<std::string> file_hash{};
    std::uint64_t top_n = all;
    Expect expect = Expect::streams;
};

// The streaming answer, when there is one, is the exact one; and it comes when expected.
void check_case(const StreamCase& c, const std::string& path) {
    // The exact path takes no vector level, so its outcome is computed once and serves every
    // level.
    const std::string exact = exact_outcome(path, c.ord_id, c.file_hash, c.top_n);
    for (const VectorLevel level : levels_to_test()) {
        const std::optional<std::string> streamed =
            stream_get_matches(level, path, c.ord_id, c.file_hash, c.top_n);
        // An answer is compared even where a fallback was expected, so a wrong answer and an
        // unexpected one show up as separate failures.
        if (streamed) {
            EXPECT_EQ(*streamed, exact) << c.name << " (" << vector_level_name(level) << ")";
        }
        EXPECT_EQ(streamed.has_value(), c.expect == Expect::streams)
            << c.name << " (" << vector_level_name(level) << "), exact: " << exact;
    }
}

TEST(StreamQuery, AgreesWithTheExactPath) {
    test_support::ScratchFolder folder;
    // Holds a tie, a hash shorter than the others and a value that is not a string, which must
    // never appear in a ranking.
    const std::string small = R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5})";
    // Whitespace in places a one-member-per-line writer would not put it: before a colon, before a
    // comma, and a CRLF between colon and value.
    const std::string pretty =
        "{\n  \"a\": \"abcd\",\n  \"b\" : \"abxd\" ,\n\t\"c\":\r\n\"zzzz\"\n,\"d\":\"ab\"}\n";
    // In the first case "abyy" agrees with "abcd", "abxd" and "ab" in two positions each and with
    // "zzzz" in none, so top 3 is a, b, d, tied and ordered by name. The depth cases count the
    // outer object: 126 brackets inside it make 127 levels, which stream, and 127 make 128, which
    // fall back. In the cases with repeated names the last member of a name decides, even when its
    // value is weaker or no string at all.
    const std::vector<StreamCase> cases = {
        {.name = "compact by file hash", .database = small, .file_hash = "abyy", .top_n = 3},
        {.name = "compact by ord ID", .database = small, .ord_id = "a", .top_n = 4},
        {.name = "every record", .database = small, .ord_id = "a"},
        {.name = "zero records", .database = small, .ord_id = "b", .top_n = 0},
        {.name = "pretty-printed", .database = pretty, .ord_id = "b"},
        {.name = "empty object", .database = "{}", .file_hash = "x", .top_n = 5},
        {.name = "empty object, ord ID", .database = " { } ", .ord_id = "x", .top_n = 5},
        {.name = "absent ord ID",
         .database = small,
         .ord_id = "q",
         .file_hash = "abcd",
         .top_n = 1},
        {.name = "ord ID wins over file hash",
         .database = small,
         .ord_id = "a",
         .file_hash = "zzzz",
         .top_n = 1},
        {.name = "empty file hash", .database = small, .file_hash = ""},
        {.name = "empty ord ID", .database = R"({"":"ab","a":"ab"})", .ord_id = ""},
        {.name = "escaped names and hashes",
         .database = R"({"\u0061":"x\ty","b\"c":"\u00e9\ud83d\ude00","\\":"a"})",
         .file_hash = "\xc3\xa9\xf0\x9f\x98\x80"},
        {.name = "escaped reference name",
         .database = R"({"\u0031":"abc","2":"abd"})",
         .ord_id = "1"},
        {.name = "non-ASCII text",
         .database = "{\"\xc3\xa9\":\"a\xc3\xa9"
                     "b\",\"x\":\"aeb\",\"y\":\"a\"}",
         .file_hash = "a\xc3\xa9"
                      "b"},
        {.name = "non-ASCII reference against ASCII hashes",
         .database = R"({"a":"aeb","b":"xyz"})",
         .file_hash = "a\xc3\xa9"
                      "b"},
        {.name = "non-string values",
         .database = R"({"a":1,"b":-2.5e3,"c":true,"d":false,"e":null,"f":"ab",)"
                     R"("g":[1,{"h":"ab"}],"i":{"j":[]},"k":0})",
         .file_hash = "ab"},
        {.name = "key of a nested object with the reference's name",
         .database = R"({"a":"xy","n":{"r":"ab"},"b":"ab"})",
         .ord_id = "r"},
        {.name = "nested key guessed, real member earlier",
         .database = R"({"r":"ab","b":"ab","n":{"r":"zz"}})",
         .ord_id = "r"},
        {.name = "reference last in the file",
         .database = R"({"a":"abc","b":"abd","r":"abc"})",
         .ord_id = "r"},
        // Members the inline walk reads, and the near misses it must leave to the parser.
        {.name = "compact, pretty and mixed layouts",
         .database =
             "{\"a\":\"ab\",\n  \"b\": \"ax\",\n\t\"c\":\"ab\",\r\n \"d\":  \"ab\", \"e\" : \"b\","
             "\n\"f\":\"a\\\"b\",\"g\":\"\",\"\":\"ab\",\n\"h\":\"ab\"\n}",
         .file_hash = "ab"},
        {.name = "pretty layout, the indent changing from line to line",
         .database =
             "{\n  \"a\": \"ab\",\n  \"b\": \"ax\",\n   \"c\": \"ab\",\n \"d\": \"xb\",\n"
             "       \"e\": \"ab\",\n       \"f\": \"bb\",\n        \"g\": \"ab\",\n  \"h\": "
             "\"ab\",\n\"i\": \"aa\"\n}",
         .file_hash = "ab"},
        {.name = "not a space in an indent",
         .database = "{\"a\":\"ab\",\"b\":\"ab\",\n  x\"c\":\"ab\"}",
         .file_hash = "ab",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "colon missing in the walk",
         .database = R"({"a":"ab","b":"ab","c""ab","d":"ab"})",
         .file_hash = "ab",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "escaped quotes that look like members",
         .database = R"({"a":"ab","b":"x\",\"c\":\"ab","d":"ab","e\":\"":"ab"})",
         .file_hash = "ab"},
        {.name = "names and hashes across 64-byte blocks",
         .database = "{\""s + std::string(70, 'n') + "\":\"" + std::string(100, 'a') +
                     "\",\"b\":\"" + std::string(61, 'a') + "\",\"" + std::string(63, 'c') +
                     "\":\"ab\"}",
         .file_hash = "aaa"},
        {.name = "line break in a pretty hash",
         .database = "{\n  \"a\": \"ab\",\n  \"b\": \"a\nb\",\n  \"c\": \"ab\"\n}",
         .file_hash = "ab",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "line break in a pretty name",
         .database = "{\n  \"a\": \"ab\",\n  \"b\nc\": \"ab\",\n  \"d\": \"ab\"\n}",
         .file_hash = "ab",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "control byte between compact members",
         .database = "{\"a\":\"ab\",\"b\":\"ab\",\x01\"c\":\"ab\"}",
         .file_hash = "ab",
         .top_n = 3,
         .expect = Expect::falls_back},
        // Names that a file must escape, found where it writes them as most writers do, and
        // where it writes them otherwise.
        {.name = "reference name with a quote",
         .database = R"({"a\"b":"abc","c\\d":"abd","e\n\u001f":"abx","f":"abc"})",
         .ord_id = "a\"b"},
        {.name = "reference name with a backslash",
         .database = R"({"a\"b":"abc","c\\d":"abd","e\n\u001f":"abx","f":"abc"})",
         .ord_id = "c\\d"},
        {.name = "reference name with control bytes",
         .database = R"({"a\"b":"abc","c\\d":"abd","e\n\u001f":"abx","f":"abc"})",
         .ord_id = "e\n\x1f"},
        {.name = "reference name escaped otherwise than most writers do",
         .database = R"({"a\u0022b":"abc","f":"abd","a\"b":"zzz","g":"abc","a\u0022b":"abx"})",
         .ord_id = "a\"b"},
        {.name = "escaped reference name in a nested object",
         .database = R"({"a\"b":"abc","n":{"a\"b":"zzz"},"f":"abd"})",
         .ord_id = "a\"b"},
        {.name = "reference overridden by an escaped name",
         .database = R"({"r":"abc","b":"abd","\u0072":"abd"})",
         .ord_id = "r"},
        {.name = "repeat overridden by a weaker hash",
         .database = R"({"a":"abcd","b":"abcx","a":"zzzz"})",
         .file_hash = "abcd",
         .top_n = 1},
        {.name = "repeat overridden by a non-string",
         .database = R"({"a":"abcd","b":"abcx","a":7})",
         .file_hash = "abcd",
         .top_n = 1},
        {.name = "repeat overridden by the last member",
         .database = R"({"a":"abcd","b":"abcx","c":"a","a":[]})",
         .file_hash = "abcd"},
        {.name = "reference repeated, last value counts",
         .database = R"({"r":"aaaa","b":"bbbb","r":"bbbb"})",
         .ord_id = "r"},
        {.name = "reference's last value not a string",
         .database = R"({"r":"aaaa","r":{}})",
         .ord_id = "r",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "reference not a string",
         .database = R"({"a":"x","r":null})",
         .ord_id = "r",
         .top_n = 3,
         .expect = Expect::falls_back},
        {.name = "neither reference", .database = small, .top_n = 3, .expect = Expect::falls_back},
        {.name = "top level array",
         .database = R"(["a","b"])",
         .file_hash = "a",
         .top_n = 0,
         .expect = Expect::falls_back},
        {.name = "top level string",
         .database = R"("a")",
         .ord_id = "a",
         .top_n = 0,
         .expect = Expect::falls_back},
        {.name = "empty file",
         .database = "",
         .file_hash = "a",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "whitespace only",
         .database = " \n",
         .file_hash = "a",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "trailing characters",
         .database = R"({"a":"x"} x)",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "trailing comma",
         .database = R"({"a":"x",})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "missing colon",
         .database = R"({"a" "x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "missing comma",
         .database = R"({"a":"x" "b":"y"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "key not a string",
         .database = R"({"a":"x",1:"y"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "unclosed object",
         .database = R"({"a":"x")",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "unclosed string",
         .database = R"({"a":"x)",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "unclosed at a number",
         .database = R"({"a":12)",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "control byte in a string",
         .database = "{\"a\":\"x\ty\"}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "unit separator in a hash",
         .database = "{\"a\":\"xy\x1f\"}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "control byte in a name",
         .database = "{\"a\x01\":\"xy\"}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "invalid escape",
         .database = R"({"a":"\x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "lone surrogate",
         .database = R"({"a":"\udc00"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "number out of range",
         .database = R"({"a":1e400,"b":"x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "invalid number",
         .database = R"({"a":01,"b":"x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "bad literal",
         .database = R"({"a":tru,"b":"x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "bad nested value",
         .database = R"({"a":[1,],"b":"x"})",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "too deep",
         .database = "{\"a\":"s + std::string(127, '[') + std::string(127, ']') + "}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "deepest allowed",
         .database = "{\"a\":"s + std::string(126, '[') + std::string(126, ']') + "}",
         .file_hash = "x",
         .top_n = 1},
        {.name = "not UTF-8 in a hash",
         .database = "{\"a\":\"x\xff\"}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "not UTF-8 in a name",
         .database = "{\"\xc3\":\"x\"}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "not UTF-8 in a nested string",
         .database = "{\"a\":[\"\xed\xa0\x80\"]}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "not UTF-8 after a JSON fault",
         .database = "{\"a\":\"x\"} \xff",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
        {.name = "byte-order mark",
         .database = "\xef\xbb\xbf{}",
         .file_hash = "x",
         .top_n = 1,
         .expect = Expect::falls_back},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        check_case(cases[i], folder.write("db"s + std::to_string(i) + ".json", cases[i].database));
    }
}

// A path that does not exist, a directory and a device: each must give an empty optional, not an
// exception, because an exception thrown here would replace the exact path's own report.
TEST(StreamQuery, LeavesWhatIsNoRegularFileToTheExactPath) {
    test_support::ScratchFolder folder;
    EXPECT_FALSE(
        stream_get_matches(VectorLevel::portable, folder.file("missing.json"), {}, "x", 1));
    EXPECT_FALSE(stream_get_matches(VectorLevel::portable, folder.path.string(), {}, "x", 1));
    EXPECT_FALSE(stream_get_matches(VectorLevel::portable, "/dev/null", {}, "x", 1));
}

// A query that gives up leaves how much of the file it proved sound: up to the top-level
// object's closing brace when it got there, up to the member or comma before a fault inside the
// object, nothing when the fault comes before the first member; and the finder starting there
// reports what the loading path reports, with the lines counted by the pass (a file whose end
// shows the fault) or by the finder.
TEST(StreamQuery, LeavesTheProvedPrefixForTheFaultReport) {
    // A faulty database and the byte offset just past the part that the pass is expected to vouch
    // for.
    struct PrefixCase {
        std::string database;
        std::uint64_t proved;  // the prefix's end, 0 for none
    };
    // About 1.1 MB of good members, so that a late fault lies far from the start. The text ends
    // with an escaped name, a nested value and a non-ASCII hash, and its final byte is the closing
    // brace, so members.size() is the offset just past the object.
    const std::string members = [] {
        std::string text = "{\n";
        for (int i = 0; i < 20000; ++i) {
            text += "  \"p" + std::to_string(i) + "\": \"" + std::string(40, "0f"[i % 2]) + "\",\n";
        }
        return text + "  \"\\u00e9\": [1, {\"x\": null}],\n  \"last\": \"\xC3\xA9\"\n}";
    }();
    // Offsets counted by hand: in {"a":"0f",x the brace, name, colon, hash and comma take
    // 1+3+1+4+1 = 10 bytes, so the proof ends after the comma. In {"a":12x the number is never
    // finished, and only the brace counts, giving 1. Whitespace after a member counts too: the
    // unclosed two-line object is proved to its full 21 bytes. In the last case the dropped
    // newline and brace take away 2 and the text up to the x adds 14, hence members.size() + 12.
    const std::vector<PrefixCase> cases = {
        {.database = members + "x", .proved = members.size()},
        {.database = members + "\n\n   junk", .proved = members.size()},
        {.database = members + "\n\xFF", .proved = members.size()},
        {.database = R"({"a":"0f"}, )", .proved = 10},
        {.database = "{}x", .proved = 2},
        {.database = members.substr(0, members.size() - 1) + "x}", .proved = members.size() - 1},
        {.database = "{\"a\":\"\xFF\"}x", .proved = 1},
        {.database = "[]x", .proved = 0},
        // Faults inside the object, after a member, a comma, or at the file's end.
        {.database = "{\"a\":\"0f\",x,\"b\":\"0f\"}", .proved = 10},
        {.database = "{\"a\":12x,\"b\":\"0f\"}", .proved = 1},
        {.database = "{\"a\":\"0f\",}", .proved = 10},
        {.database = "{\n\"a\":\"0f\",\n\"b\":\"0f\"\n", .proved = 21},
        {.database = members.substr(0, members.size() - 2) + ",\n  \"q\": \"0f\" x\n}",
         .proved = members.size() + 12},
    };
    test_support::ScratchFolder folder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path =
            folder.write("db"s + std::to_string(i) + ".json", cases[i].database);
        for (const VectorLevel level : levels_to_test()) {
            // The file hash is passed both times. Only the databases built on members have a
            // picture named "last", so the ord ID run covers a reference that is found as well as
            // one that is absent, where the hash takes over.
            for (const std::optional<std::string>& ord_id :
                 {std::optional<std::string>(), std::optional<std::string>("last")}) {
                // A new prefix for each run, so that nothing an earlier level or reference proved
                // can carry over into the offset checked below.
                SoundPrefix prefix;
                ASSERT_FALSE(
                    stream_get_matches(level, path, ord_id, "0f", 5, nullptr, nullptr, &prefix));
                EXPECT_EQ(prefix.sound.end, cases[i].proved) << "case " << i;
                // Stays in place if the fault finder returns without throwing. The exact path's
                // outcome is a match list or a text starting with "failure: ", so "sound" can
                // match neither and the comparison fails.
                std::string report = "sound";
                try {
                    fail_on_database_fault(level, path, &prefix);
                } catch (const Failure& failure) {
                    report = "failure: "s + failure_report(failure);
                }
                // Starting at the prefix must not alter the report: it has to equal, character for
                // character, the one from the path that is given no prefix.
                EXPECT_EQ(report, exact_outcome(path, ord_id, "0f", 5)) << "case " << i;
            }
        }
    }
}

TEST(StreamQuery, NoticesAFileThatChangesDuringThePass) {
    test_support::ScratchFolder folder;
    const std::string path = folder.write("db.json", R"({"a":"ab","b":"ax"})");
    // The reader keeps what was seen of the file at opening, and stream_unchanged compares against
    // that, so one reader has to live through both passes.
    StreamReader reader;
    ASSERT_TRUE(open_stream(reader, path));
    MemberScratch scratch;
    PassWatch watch;
    PaddedText reference;
    reference.assign("ab");
    // IgnoreMembers takes the place of a ranking: the test needs only the pass over the file and
    // its outcome.
    ASSERT_EQ(scan_members(VectorLevel::portable, reader, {reference.view(), true}, watch,
                           IgnoreMembers{}, scratch),
              PassOutcome::complete);
    EXPECT_TRUE(stream_unchanged(reader));
    // The stream is a temporary, destroyed at the end of this statement, so the space has been
    // written out before the next check. A trailing space keeps the JSON valid, which means that
    // only the file's state can reveal the change, not a parse fault.
    std::ofstream(path, std::ios::app) << ' ';
    EXPECT_FALSE(stream_unchanged(reader));
    // This pass completes as well, so a complete outcome alone does not show that the file stayed
    // the same. A caller has to ask stream_unchanged after the pass before it relies on the
    // result.
    EXPECT_EQ(scan_members(VectorLevel::portable, reader, {reference.view(), true}, watch,
                           IgnoreMembers{}, scratch),
              PassOutcome::complete);
    EXPECT_FALSE(stream_unchanged(reader)) << "the size differs from the one seen at the start";
}

// Members crossing the window's edge, one member larger than the window, repeats overriding
// the winners long after the ranking has turned others away.
TEST(StreamQuery, LargeDatabasesAgreeWithTheExactPath) {
    // Compact, and pretty-printed with one member per line, over many windows and indexes.
    struct Layout {
        std::string name;
        std::string colon;
        std::string comma;
    };
    // The pretty comma carries the line break and the next indent, so both layouts are built by
    // the same code and hold the same members: the generator is seeded anew for each.
    for (const Layout& layout : {Layout{"compact", ":", ","}, Layout{"pretty", ": ", ",\n  "}}) {
        test_support::ScratchFolder folder;
        std::mt19937 random(7);
        std::string database = "{";
        // Value goes in as raw JSON, quotes included, which lets the same helper write nulls and
        // objects. It ends with a comma, so the last member of the database has to be written by
        // hand.
        auto member = [&](const std::string& name, const std::string& value) {
            database += "\""s + name + "\"" + layout.colon + value + layout.comma;
        };
        // Lowercase hex digits only, so these hashes need no escape and a 'z' can never match one
        // of them.
        auto hash_of = [&](std::size_t length) {
            std::string hash;
            for (std::size_t i = 0; i < length; ++i)
                hash += "0123456789abcdef"[random() % 16];
            return hash;
        };
        for (int i = 0; i < 40000; ++i) {
            member("n"s + std::to_string(i), "\""s + hash_of(20 + random() % 50) + "\"");
            // 300000 characters, placed early so that many ordinary members follow it and the
            // reader has to find its way back to them.
            if (i == 1000) member("huge", "\""s + hash_of(300000) + "\"");
            // Values 0, 997, 1994 and so on up to 39880, which makes 41 nested objects scattered
            // through the run of strings.
            if (i % 997 == 0) member("nested"s + std::to_string(i), "{\"x\":[1,2,\"y\"]}");
            // Late escapes, after stretches of members with none.
            if (i % 9001 == 8000) member("escaped"s + std::to_string(i), "\"a\\\"b\"");
        }
        // The best ones, overridden late: by a non-string, by a weak hash.
        const std::string reference = hash_of(64);
        // Prefixes of the reference, 54 to 60 characters long and matching in full, while a random
        // hex hash agrees in about one position out of sixteen. These 300 therefore lead the
        // ranking until they are overridden.
        for (int i = 0; i < 300; ++i)
            member("best"s + std::to_string(i), "\""s + reference.substr(0, 60 - i % 7) + "\"");
        // Odd numbers become null and leave the ranking; even ones become "zz", which shares no
        // character with a hex reference and scores 0. A ranking that kept an earlier value would
        // show 54 or more for them.
        for (int i = 0; i < 300; ++i)
            member("best"s + std::to_string(i), i % 2 != 0 ? "null" : "\"zz\"");
        // And the last member brings one of them back.
        member("last", "\""s + reference + "\"");
        // best1 was null a moment ago and now scores 62, so by file hash the order has to begin
        // with "last" at 64 and then best1 at 62. Written without the helper because no comma may
        // follow it.
        database += "\"best1\"" + layout.colon + "\"" + reference.substr(0, 62) + "\"}";
        const std::string path = folder.write("large.json", database);
        // From a single record to all of them, so the 300 lost winners outnumber what is asked for
        // in some queries and are a small part of it in others.
        for (const std::uint64_t top_n :
             {std::uint64_t{1}, std::uint64_t{20}, std::uint64_t{100}, std::uint64_t{5000}, all}) {
            const std::string top = ", top " + std::to_string(top_n);
            check_case(
                {.name = layout.name + ": file hash" + top, .file_hash = reference, .top_n = top_n},
                path);
            // n20000 stands midway through the file, so members on both sides of the reference
            // have to be scored against it.
            check_case({.name = layout.name + ": ord ID" + top, .ord_id = "n20000", .top_n = top_n},
                       path);
        }
        // Here the reference is far longer than nearly all hashes, so each comparison must stop at
        // the end of the shorter text.
        check_case(
            {.name = layout.name + ": huge member as reference", .ord_id = "huge", .top_n = 30},
            path);
    }
}

// Hashes in many scripts with escapes, over several windows: read in the window when they
// can be, and a fault late in the file still leaves the report to the exact path.
TEST(StreamQuery, TextDatabasesAgreeWithTheExactPath) {
    test_support::ScratchFolder folder;
    std::mt19937 random(31);
    // JSON source text, in which each piece decodes to exactly one character of one to four UTF-8
    // bytes. Some characters appear both raw and as an escape, and the two spellings must score
    // alike.
    const std::vector<std::string> pieces = {
        "a",   "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xD7\xA9", "\\u00e9",
        "\\n", "\\\"",     "\\\\",         "\\u0000",          "\\u001f",  "\\ud83d\\ude00",
        "\\/", "b",        "\xE6\x96\x87"};
    // Length counts characters, not bytes: a piece takes 1 to 12 bytes in the file, 3.6 on
    // average.
    auto hash_of = [&](std::size_t length) {
        std::string hash;
        for (std::size_t i = 0; i < length; ++i)
            hash += pieces[random() % pieces.size()];
        return hash;
    };
    std::string database = "{";
    for (int i = 0; i < 20000; ++i) {
        database += "\"t"s + std::to_string(i) + "\":\"" + hash_of(random() % 70) + "\",";
        // About 360 kB in the file, nearly all of it text that has to be decoded, in contrast to
        // the hex-only giant of the previous test.
        if (i == 500) database += "\"long\":\""s + hash_of(100000) + "\",";
    }
    // Six characters as the file spells them, the second and the fourth as escapes.
    // decoded_reference below is the same text decoded, because the query takes a file hash as
    // plain text and not as JSON; the two must be changed together.
    const std::string reference = "\xC3\xA9\\u00e9\xF0\x9F\x98\x80\\\"ab";
    // Each of these matches the reference in full, and the random characters behind it lie past
    // the reference's end. Top 1 and top 20 therefore have to pick among at least fifty equal
    // scores by name.
    for (int i = 0; i < 50; ++i)
        database += "\"best"s + std::to_string(i) + "\":\"" + reference + hash_of(i) + "\",";
    // The closing member has no comma after it, and its value is where the faults below are
    // inserted.
    database += "\"last\":\""s + hash_of(64) + "\"}";
    const std::string decoded_reference = "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\"ab";
    const std::string path = folder.write("text.json", database);
    // The file hash and the ord ID are tried on the same file, so the only difference between the
    // runs is where the reference comes from.
    for (const std::uint64_t top_n : {std::uint64_t{1}, std::uint64_t{20}, std::uint64_t{3000}}) {
        check_case({.name = "file hash, top " + std::to_string(top_n),
                    .file_hash = decoded_reference,
                    .top_n = top_n},
                   path);
        check_case(
            {.name = "ord ID, top " + std::to_string(top_n), .ord_id = "t7000", .top_n = top_n},
            path);
    }
    check_case({.name = "long member as reference", .ord_id = "long", .top_n = 30}, path);
    // Faults after many good members: each must reach the exact path's report.
    const std::string tail = "\"last\":\"";
    // Offset of the first byte of the last member's value, so that everything before it remains
    // the good database.
    const std::size_t at = database.rfind(tail) + tail.size();
    // In order: a surrogate encoded as UTF-8, a low surrogate without its high one, a high one
    // without its low one, a control byte, an unknown escape, a lone lead byte, and a code point
    // above U+10FFFF.
    for (const std::string& fault : {"\xED\xA0\x80"s, "\\udc00"s, "\\ud800x"s, "\x01"s, "\\q"s,
                                     "\xC3"s, "\xF4\x90\x80\x80"s}) {
        // Works on a copy, so each file holds one fault and not those of the rounds before it.
        std::string faulty = database;
        faulty.insert(at + 3, fault);
        check_case({.name = "fault " + fault,
                    .file_hash = decoded_reference,
                    .top_n = 20,
                    .expect = Expect::falls_back},
                   folder.write("faulty.json", faulty));
    }
}

// Where the first window ends, inside a hash: a character over the edge at every offset,
// whole or cut short, then a member read as text in the next window, with or without a fault.
TEST(StreamQuery, TextOverTheWindowEdgeAgreesWithTheExactPath) {
    test_support::ScratchFolder folder;
    const std::string euro = "\xE2\x82\xAC";
    // The number of bytes left in the window when the edge character starts. At 0 it lies wholly
    // in the next window, at 1 or 2 the euro sign is split, at 3 it ends exactly on the edge, and
    // at 4 the four-byte character does.
    for (std::size_t before = 0; before < 5; ++before) {
        for (const std::string& edge : {euro, "\xE2\x82"s, "\xF0\x9F\x98\x80"s}) {
            for (const std::string& next : {euro, "a\xFF"s, "\xED\xA0\x80"s}) {
                std::string database = "{";
                // Stops within 64 bytes of the edge to leave room for the next member's opening. A
                // filler member takes at most 22 bytes, so even after the last one and the 8 bytes
                // of "edge":" the size stays more than 30 bytes short of the target below, and the
                // unsigned subtraction there cannot wrap.
                for (int i = 0; database.size() < stream_window - 64; ++i)
                    database += "\"f"s + std::to_string(i) + "\":\"\xC3\xA9" + euro + "\",";
                database += "\"edge\":\"";
                // Fills with single-byte characters until exactly the wanted number of bytes is
                // left before the window's end.
                database.append(stream_window - before - database.size(), 'a');
                database += edge + euro + "\",\"next\":\"" + euro + next + "\"}";
                // Streams only if both parts are sound: two bytes of a euro sign followed by a new
                // lead byte are no character, and the other two values of next hold bytes that are
                // not UTF-8. A fault on either side of the edge must be noticed.
                const bool valid = edge != "\xE2\x82" && next == euro;
                check_case({.name = "edge " + std::to_string(before) + " " + edge + " " + next,
                            .file_hash = "\xC3\xA9" + euro,
                            .top_n = 20,
                            .expect = valid ? Expect::streams : Expect::falls_back},
                           folder.write("edge.json", database));
            }
        }
    }
}

// A reference given by ord ID whose value is longer than the guess's first read: its end is
// looked for in chunks of 1 MiB, escaped quotes and runs of backslashes across their edges.
TEST(StreamQuery, LongReferencesByOrdIdAgreeWithTheExactPath) {
    // 1048575 letters, so the byte that follows is the last of the value's first MiB and the one
    // after it opens the second. A backslash put there is parted from the character it escapes.
    const std::string before_edge((std::size_t{1} << 20) - 1, 'a');
    // The value in both forms: value goes into the file as it is, and decoded is what the guess
    // must deliver.
    struct LongCase {
        std::string name;
        std::string value;  // as written in the file
        std::string decoded;
    };
    // Whether a quote closes the string depends on the run of backslashes before it: two are one
    // escaped backslash, and the quote closes; three leave one over, which escapes the quote, and
    // the value goes on to the x. The run must therefore be counted across the chunk edge and not
    // afresh in each chunk.
    const std::vector<LongCase> cases = {
        {.name = "an escaped quote over the edge",
         .value = before_edge + "\\\"bcd",
         .decoded = before_edge + "\"bcd"},
        {.name = "an escaped backslash over the edge",
         .value = before_edge + "\\\\bcd",
         .decoded = before_edge + "\\bcd"},
        {.name = "closed just past the edge",
         .value = before_edge + "\\\\",
         .decoded = before_edge + "\\"},
        {.name = "a backslash run, then a quote",
         .value = before_edge + "\\\\\\\"x",
         .decoded = before_edge + "\\\"x"},
        {.name = "in another script",
         .value = "\xC3\xA9" + before_edge + "\\u00e9",
         .decoded = "\xC3\xA9" + before_edge + "\xC3\xA9"},

        {.name = "no escape, read in place",
         .value = "\xC3\xA9" + before_edge + "bcd",
         .decoded = "\xC3\xA9" + before_edge + "bcd"},
    };
    test_support::ScratchFolder folder;
    for (const LongCase& c : cases) {
        // Members stand on both sides of the reference. The first 5000 bytes of each value hold no
        // escape, so the cut for "y" leaves valid JSON, and "y" agrees with the start of the
        // reference.
        const std::string database = "{\"x\":\"abcd\",\"ref\":\"" + c.value + "\",\"y\":\"" +
                                     c.value.substr(0, 5000) + "\"}";
        const std::string path = folder.write("long.json", database);
        StreamReader reader;
        ASSERT_TRUE(open_stream(reader, path));
        // The guess is checked by itself before the whole query: a wrong guess could otherwise be
        // hidden by a fallback or surface only as a different ranking.
        const ReferenceGuess guess = guess_reference(VectorLevel::portable, reader, "ref");
        EXPECT_TRUE(guess.found && guess.is_string) << c.name;
        // A plain truth check, so a mismatch does not print more than a million characters twice.
        EXPECT_TRUE(guess.hash.view() == c.decoded) << c.name << ": the guess's value";
        // The pass's vector code reads the padding behind it, which must be zero.
        const auto padding =
            guess.hash.bytes.begin() + static_cast<std::ptrdiff_t>(c.decoded.size());
        // The length check has to come first: it short-circuits, and without it all_of could run
        // past the end of the buffer.
        EXPECT_TRUE(guess.hash.bytes.end() - padding >= std::ptrdiff_t{text_padding} &&
                    std::all_of(padding, padding + std::ptrdiff_t{text_padding},
                                [](char byte) { return byte == 0; }))
            << c.name << ": the padding";
        check_case({.name = c.name, .ord_id = "ref", .top_n = 5}, path);
    }
}

// Two names of the same fingerprint, found among random ones long enough to mix every word.
std::pair<std::string, std::string> names_sharing_a_fingerprint() {
    std::mt19937 random(5);
    // Maps each fingerprint to the first name that gave it. With 32-bit fingerprints that spread
    // evenly, a shared one is expected after some 80000 names, so the endless loop below ends
    // soon.
    std::unordered_map<std::uint32_t, std::string> seen;
    for (;;) {
        std::string name = "s";
        for (int i = 0; i < 12; ++i)
            name += "0123456789abcdef"[random() % 16];
        // The zeros belong to the same buffer as the name but lie outside the view passed on, so a
        // read beyond the name's end stays within the string and finds zero bytes.
        const std::string padded = name + std::string(text_padding, '\0');
        const std::uint32_t fingerprint = name_fingerprint({padded.data(), name.size()});
        // emplace leaves an existing entry alone, so at then points to the earlier name with this
        // fingerprint.
        const auto [at, fresh] = seen.emplace(fingerprint, name);
        // Drawing the same name twice also finds an entry but is no collision, hence the
        // comparison of the names. The one drawn first is returned first.
        if (!fresh && at->second != name) return {at->second, name};
    }
}

// More winners overridden than the slack covers: each name's last value, ranked in two more
// passes, is still the exact answer.
TEST(StreamQuery, OverridesBeyondTheSlackAgreeWithTheExactPath) {
    // early becomes a strong picture that is never overridden, and late a weak one written after
    // it. A ranking that told names apart by fingerprint alone would take late for a repeat of
    // early and lose a winner.
    const auto [early, late] = names_sharing_a_fingerprint();
    // The defaults describe the basic case, where each winner has one strong and one weak
    // occurrence, so each entry below names just its own variation.
    struct OverrideCase {
        std::string name;
        std::string later = "\"b\"";  // the winners' last value
        std::string spelled = "w";    // how their last occurrence spells the name
        bool strong_again = false;    // a middle occurrence as strong as the first
        bool collision = false;       // a winner whose fingerprint a later name shares
        std::optional<std::string> ord_id{};
        std::optional<std::string> file_hash = "aaaa";
        std::uint64_t top_n = 3;
    };
    const std::vector<OverrideCase> cases = {
        {.name = "overridden by weaker hashes"},
        {.name = "overridden by non-strings", .later = "null"},
        {.name = "overridden by an escaped spelling", .spelled = "\\u0077"},
        {.name = "three occurrences", .strong_again = true},
        {.name = "every picture", .later = "\"aaa\"", .top_n = all},
        {.name = "a fingerprint shared by another name", .collision = true},
        {.name = "a fingerprint shared, every picture", .collision = true, .top_n = all},
        {.name = "by ord ID", .ord_id = "x17", .file_hash = std::nullopt, .top_n = 5},
    };
    test_support::ScratchFolder folder;
    for (const OverrideCase& c : cases) {
        std::string database = "{";
        // 6000 members per call, numbered from 0, so two calls with the same prefix repeat every
        // name.
        auto members = [&](const std::string& prefix, const std::string& value) {
            for (int i = 0; i < 6000; ++i)
                database += "\""s + prefix + std::to_string(i) + "\":" + value + ",";
        };
        members("w", "\"aaaa\"");
        if (c.collision) database += "\""s + early + "\":\"aaaa\",";
        // The pictures that have to move up. They score 3, below the first winners, so a ranking
        // may already have turned them away by the time the overrides arrive.
        members("x", "\"aaab\"");
        if (c.strong_again) members("w", "\"aaaa\"");
        // Comes after all strong occurrences, since the last member of a name decides its value.
        members(c.spelled, c.later);
        if (c.collision) database += "\""s + late + "\":\"b\",";
        database += "\"end\":\"c\"}";
        check_case({.name = c.name, .ord_id = c.ord_id, .file_hash = c.file_hash, .top_n = c.top_n},
                   folder.write("db.json", database));
    }
}

// Small generated databases of every shape, against the exact path.
TEST(StreamQuery, RandomDatabasesAgreeWithTheExactPath) {
    test_support::ScratchFolder folder;
    std::mt19937 random(2024);
    // The same text twice: as it is written in the file, and as a query has to spell it.
    struct Piece {
        std::string json;
        std::string decoded;
    };
    const std::vector<Piece> pieces = {
        {"a", "a"},
        {"b", "b"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\\u00e9", "\xc3\xa9"},
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"c", "c"},
    };
    // A text as JSON and decoded, mostly of the first two pieces.
    auto text = [&](std::size_t most) {
        Piece out;
        const std::size_t length = random() % (most + 1);
        for (std::size_t i = 0; i < length; ++i) {
            // Half of the draws are limited to a and b, which together come up about 60 percent of
            // the time. Short texts thus coincide often, giving repeated names and tied scores.
            const Piece& piece = pieces[random() % (random() % 2 != 0 ? 2 : pieces.size())];
            out.json += piece.json;
            out.decoded += piece.decoded;
        }
        return out;
    };
    auto spaces = [&](bool pretty) { return pretty ? std::string(random() % 3, ' ') : ""; };
    int streamed = 0;
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        const bool pretty = random() % 3 == 0;
        std::vector<Piece> names;
        std::string database = "{"s + spaces(pretty);
        const int members = static_cast<int>(random() % 40);
        for (int i = 0; i < members; ++i) {
            if (i != 0) database += ","s + std::string(pretty ? "\n" : "") + spaces(pretty);
            // About a quarter of the members reuse an earlier name on purpose, in the same
            // spelling; short random texts add repeats of their own, at times spelled differently.
            const Piece name =
                random() % 4 == 0 && !names.empty() ? names[random() % names.size()] : text(3);
            names.push_back(name);
            database += "\""s + name.json + "\"" + spaces(pretty) + ":" + spaces(pretty);
            // Three outcomes in eight are not strings; the other five write a hash.
            switch (random() % 8) {
                case 0:
                    database += std::to_string(random() % 100);
                    break;
                case 1:
                    // The nested key has the same name as the member around it, so a search for a
                    // reference name can come upon a key that is not a top-level one.
                    database += "[\""s + text(2).json + "\",{\"" + name.json + "\":\"" +
                                text(3).json + "\"}]";
                    break;
                case 2:
                    database += "null";
                    break;
                default:
                    database += "\""s + text(8).json + "\"";
            }
        }
        database += spaces(pretty) + "}";
        // The control byte and 0xFF make the file invalid wherever they land, but a comma inside a
        // string is harmless, so the expected outcome is taken from the exact path and not from
        // this branch. The text holds at least the two braces, so the modulus is never zero.
        if (random() % 25 == 0) {
            database.insert(random() % database.size(), 1, "\x01\xff,"[random() % 3]);
        }
        const std::string path = folder.write("db.json", database);
        std::optional<std::string> ord_id;
        std::optional<std::string> file_hash;
        if (random() % 2 == 0 && !names.empty()) {
            // The decoded form, since the query compares names after decoding. The chosen member
            // may hold a number, null or an array, or be overridden later, so some of these
            // queries must fail.
            ord_id = names[random() % names.size()].decoded;
        } else {
            file_hash = text(8).decoded;
        }
        // A third of the queries ask for everything; the rest ask for 0 to 5 records, often fewer
        // than there are.
        const std::uint64_t top_n = random() % 3 == 0 ? all : random() % 6;
        const std::string exact = exact_outcome(path, ord_id, file_hash, top_n);
        for (const VectorLevel level : levels_to_test()) {
            const auto answer = stream_get_matches(level, path, ord_id, file_hash, top_n);
            // Stricter than check_case in one respect: having no answer is accepted only if the
            // exact path fails as well, so a needless fallback is an error here.
            if (answer) {
                ++streamed;
                ASSERT_EQ(*answer, exact)
                    << "database " << database << " ord ID " << ord_id.value_or("(none)")
                    << " file hash " << file_hash.value_or("(none)") << " top " << top_n;
            } else {
                // Small databases never outgrow the ranking's slack.
                EXPECT_EQ(exact.rfind("failure: ", 0), 0u)
                    << "fell back without a failure: " << database;
            }
        }
    }
    // Keeps the test from passing on little evidence: if the generator drifted towards invalid
    // databases, both paths would fail alike and hardly any answers would be compared.
    EXPECT_GT(streamed, rounds / 2) << "most generated databases stream";
}

}  // namespace
}  // namespace kinview
