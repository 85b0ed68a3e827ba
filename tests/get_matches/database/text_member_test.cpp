// The pieces that read hashes in any script inside the window: code point keys against the
// plain count, and the text member reader against the exact member parser.
#include "get_matches/database/text_member.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/code_point_keys.hpp"
#include "get_matches/database/member_parser.hpp"
#include "support/test_texts.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using namespace std::string_literals;

using test_support::levels_to_test;
using test_support::padded;

TEST(CodePointKeys, CountLikeThePlainRule) {
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             "\xC3\xA9",
                                             "\xC3\xA8",
                                             "\xE2\x82\xAC",
                                             "\xE2\x82\xAD",
                                             "\xF0\x9F\x98\x80",
                                             "\xF0\x9F\x98\x81",
                                             "\x7F",
                                             "\xF4\x8F\xBF\xBF"};
    auto text = [&](std::size_t most) {
        std::string out;
        const std::size_t length = random() % (most + 1);
        for (std::size_t i = 0; i < length; ++i)
            out += pieces[random() % pieces.size()];
        return out;
    };
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::vector<char32_t> code_points;
    for (int round = 0; round < 3000; ++round) {
        const std::string reference = text(round < 100 ? 3 : 80);
        std::string candidate = random() % 3 == 0 ? reference : text(80);
        const std::vector<char> padded_reference = padded(reference);
        const std::vector<char> padded_candidate = padded(candidate);
        text_keys(reference, a);
        text_keys(candidate, b);
        // A key is the code point's own, and the code point's key is the same.
        decode_code_points(reference, code_points);
        ASSERT_EQ(a.size(), code_points.size()) << reference;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i], code_point_key(code_points[i])) << reference << " at " << i;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(code_point_key_at(padded_reference.data() + offset), a[i]) << reference;
            offset += utf8_sequence_length(static_cast<unsigned char>(reference[offset]));
        }
        const std::size_t count = std::min(a.size(), b.size());
        const std::uint64_t expected = count_matching_positions(reference, candidate);
        // The candidate's raw words at its starts, masked to the reference's lengths.
        std::vector<std::uint32_t> words;
        std::vector<std::uint32_t> masks;
        for (std::size_t at = 0; at < candidate.size();
             at += utf8_sequence_length(static_cast<unsigned char>(candidate[at]))) {
            std::uint32_t word;
            std::memcpy(&word, padded_candidate.data() + at, sizeof word);
            words.push_back(word);
        }
        for (const std::uint32_t key : a)
            masks.push_back(key_mask_by_lead[(key & 0xFF) >> 4]);
        words.resize(words.size() + key_block, 0);
        masks.resize(masks.size() + key_block, 0);
        a.resize(a.size() + key_block, 0);
        b.resize(b.size() + key_block, 1);
        EXPECT_EQ(count_equal_keys_plain(a.data(), b.data(), count), expected) << reference;
        EXPECT_EQ(count_masked_keys_plain(words.data(), a.data(), masks.data(), count), expected);
        for (const VectorLevel level : levels_to_test()) {
            EXPECT_EQ(count_masked_keys(level, words.data(), a.data(), masks.data(), count),
                      expected)
                << vector_level_name(level) << ": " << reference << " / " << candidate;
        }
        for (const VectorLevel level : levels_to_test()) {
            EXPECT_EQ(count_equal_keys(level, a.data(), b.data(), count), expected)
                << vector_level_name(level) << ": " << reference << " / " << candidate;
        }
    }
}

// What read_text_member takes, parse_member reads the same way, with the same match_sum;
// every decoder agrees with the plain one.
void check_member(const std::string& member, const std::string& reference, bool expect_read) {
    const std::vector<char> window = padded(member);
    const char* end = window.data() + member.size();
    MemberScratch scratch;
    const ParsedMember parsed = parse_member(window.data(), end, true, scratch);
    for (const VectorLevel level : levels_to_test()) {
        PaddedText padded_reference;
        padded_reference.assign(reference);
        TextScoring scoring = make_text_scoring(level, padded_reference.view());
        const TextMember plain = read_text_member_plain(scoring, window.data(), end);
        const TextMember read = read_text_member(scoring, window.data(), end);
        const std::string where = vector_level_name(level) + ": "s + member;
        EXPECT_EQ(read.read, expect_read) << where;
        EXPECT_EQ(plain.read, read.read) << where;
        if (!read.read) continue;
        ASSERT_EQ(parsed.status, MemberStatus::complete) << where;
        ASSERT_TRUE(parsed.is_string) << where;
        EXPECT_EQ(read.name, parsed.name) << where;
        EXPECT_EQ(read.after, parsed.after) << where;
        const std::uint64_t expected = count_matching_positions(reference, parsed.hash);
        EXPECT_EQ(read.match_sum, expected) << where;
        EXPECT_EQ(plain.match_sum, expected) << where;
        EXPECT_EQ(score_text(scoring, parsed.hash), expected) << where;
        // A plain name read already: the hash alone, from its opening quote.
        const std::size_t name_end = member.find('"', 1);
        if (member.find('\\') < name_end ||
            std::any_of(member.begin(), member.begin() + static_cast<std::ptrdiff_t>(name_end),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            continue;
        }
        const std::size_t open = member.find('"', member.find(':', name_end));
        const TextMember hash = read_text_hash(scoring, read.name, window.data() + open, end);
        EXPECT_TRUE(hash.read) << where;
        EXPECT_EQ(hash.match_sum, expected) << where;
        EXPECT_EQ(hash.after, read.after) << where;
        const TextMember valid =
            read_valid_text_hash(scoring, read.name, window.data() + open, end);
        EXPECT_TRUE(valid.read) << where;
        EXPECT_EQ(valid.match_sum, expected) << where;
        EXPECT_EQ(valid.after, read.after) << where;
    }
}

TEST(TextMember, ReadsLikeTheMemberParser) {
    const std::string e = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case {
        std::string member;
        bool read;
    };
    const std::string long_text = [&] {
        std::string out;
        for (int i = 0; i < 40; ++i)
            out += e + "a" + euro + smile + "\\n";
        return out;
    }();
    const std::vector<Case> cases = {
        {"\"a\":\"" + e + "b" + euro + "\"", true},
        {"\"a\" : \"" + smile + "\"", true},
        {"\"a\"\n:\t\"\"", true},
        {"\"" + e + "\":\"x\"", true},
        {"\"a\":\"\\u00e9\\u20ac\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true},
        {"\"a\":\"\\u0000\\u001f\\u007F\\uFFFF\"", true},
        // Hex escapes below 0x80 and their neighbours, every digit form.
        {"\"a\":\"\\u0041\\u007f\\u0080\\u00FF\\u00aB\\u0039\\u0070\\b\\f\\r\\/\"", true},
        {"\"a\":\"" + long_text + "\"", true},
        {"\"a\":\"" + std::string(31, 'x') + "\\u00e9" + e + "\"",
         true},  // escape over a block's end
        {"\"a\":\"" + std::string(29, 'x') + "\\ud83d\\ude00" + "y\"", true},
        {"\"a\":\"" + std::string(30, 'x') + "\\n" + e + "\"", true},
        {"\"a\":\"" + std::string(30, 'x') + e + smile + "\"", true},
        {"\"a\":\"" + std::string(63, 'x') + "\\\"\"", true},
        // Left to the parser, which reads or refuses them.
        {"\"\\u0061\":\"" + e + "\"", true},  // names with escapes, decoded
        {"\"\\\"q\\u00e9\\ud83d\\ude00\\\\\":\"x\"", true},
        {"\"\\u0000\" : \"\"", true},
        {"\"a\\x\":\"x\"", false},
        {"\"\\ud800\":\"x\"", false},
        {"\"\\u00e\":\"x\"", false},
        {"\"a\\", false},
        {"\"a\":5", false},
        {"\"a\":[\"" + e + "\"]", false},
        {"\"a\":\"x\ty\"", false},
        {"\"a\":\"" + e + "\x1f\"", false},
        {"\"a\":\"\\\x01\"", false},  // control bytes escaped, or among a hex escape's digits
        {"\"a\":\"" + std::string(62, 'x') + "\\\x01\"", false},
        {"\"a\":\"" + std::string(63, 'x') + "\\\x01\"", false},
        {"\"a\":\"\\u00\x01"
         "1\"",
         false},
        {"\"a\":\"" + std::string(61, 'x') +
             "\\u00\x01"
             "1\"",
         false},
        {"\"a\":\"\\x\"", false},
        {"\"a\":\"\\u00g0\"", false},
        {"\"a\":\"\\u00:0\"", false},
        {"\"a\":\"\\u00/0\"", false},
        {"\"a\":\"\\u004@\"", false},
        {"\"a\":\"\\u004G\"", false},
        {"\"a\":\"\\u004`\"", false},
        {"\"a\":\"\\u004g\"", false},
        {"\"a\":\"\\u0\"", false},
        {"\"a\":\"\\u\\u0041\"", false},  // hex escapes among another's digits
        {"\"a\":\"\\u0\\u00e9\\u0041\"", false},
        {"\"a\":\"\\u00\\u0041\"", false},
        {"\"a\":\"\\U0041\"", false},
        {"\"a\":\"\\B\\q\"", false},
        {"\"a\":\"\\e\"", false},
        {"\"a\":\"\\udc00\"", false},
        {"\"a\":\"\\ud800\"", false},
        {"\"a\":\"\\ud800\\u0041\"", false},
        {"\"a\":\"\\ud800x\"", false},
        {"\"a\":\"\xC3\"", false},
        {"\"a\":\"\xED\xA0\x80\"", false},
        {"\"a\":\"\xF4\x90\x80\x80\"", false},
        {"\"a\":\"\xE0\x80\xAF\"", false},
        {"\"\xC3\":\"x\"", false},
        {"\"a\":\"" + e, false},  // runs past the window
        {"\"a\":\"" + e + "\\", false},
        {"\"a\":\"" + e + "\\u00", false},
        {"\"a\":\"" + e + "\\ud83d\\ude", false},
        {"\"a\" \"x\"", false},
    };
    for (const std::string& reference :
         {"a" + e + "b"s, ""s, e + euro + smile + "\n\"x", long_text}) {
        for (const Case& c : cases)
            check_member(c.member, reference, c.read);
    }
}

// Escapes at every offset around the edges of 16-, 32- and 64-byte blocks: runs of backslashes,
// escaped quotes, hex escapes whose 'u' or digits lie in the next block, surrogate pairs split
// between blocks.
TEST(TextMember, ReadsEscapesAcrossBlockEdges) {
    const std::string e = "\xC3\xA9";
    for (const std::string& escapes :
         {"\\\\\\\\"s, "\\\\\\\""s, "\\ud83d\\ude00"s, "\\u00e9"s, "\\\\u0041"s, "\\\\\\u00e9"s,
          "\\\"\\\\\\n"s, "\\u0022"s, "\\u005c\\\\"s, "\\u007f\\t"s, "\\u0080\\u0041"s}) {
        for (std::size_t before = 0; before < 72; ++before) {
            const std::string hash = std::string(before, 'x') + escapes + e + escapes;
            check_member("\"a\":\"" + hash + "\"", "x" + e + "\\", true);
            check_member("\"a\":\"" + e + hash + "\"", std::string(before, 'x') + "\\u", true);
        }
    }
}

// Each of the first `count` members of a run as parse_member reads it from the window's start:
// where it starts and ends, its name and its match_sum.
void expect_run_like_parser(const TextRunMember* run, std::size_t count, const char* at,
                            const char* end, const std::string& reference,
                            const std::string& where) {
    for (std::size_t i = 0; i < count; ++i) {
        MemberScratch scratch;
        const ParsedMember parsed = parse_member(at, end, true, scratch);
        ASSERT_EQ(parsed.status, MemberStatus::complete) << where;
        EXPECT_EQ(run[i].at, at) << where;
        EXPECT_EQ(std::string_view(at + 1, run[i].name_size), parsed.name) << where;
        EXPECT_EQ(run[i].after, parsed.after) << where;
        EXPECT_EQ(run[i].match_sum, count_matching_positions(reference, parsed.hash))
            << where << " member " << i;
        at = parsed.after + 1;
    }
}

// A run reads compact members one after another as the parser reads each, and stops before
// a member of another shape, at its room, and before a hash that closes past the checked bytes.
TEST(TextMember, RunsReadCompactMembersInTurn) {
    const std::string e = "\xC3\xA9";
    const std::string first = "\"1\":\"" + e + "\\u0041x\\\"\"";
    const std::string second = "\"22\":\"\\ud83d\\ude00" + e + std::string(70, 'y') + "\"";
    struct Case {
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {first, 1},
        {first + "," + second + "," + first, 3},
        {first + "," + second + "}", 2},
        {"\"5\":\"abc\",\"6\":\"\"," + first, 3},  // plain and empty hashes too
        {first + ", " + second, 1},
        {first + ",\"3\" :\"x\"", 1},
        {first + ",\"3\": \"x\"", 1},
        {first + ",\"\\u0033\":\"x\"", 1},
        {first + ",\"" + e + "\":\"x\"", 1},
        {first + ",\"" + std::string(31, 'n') + "\":\"x\"", 2},
        {first + ",\"" + std::string(32, 'n') + "\":\"x\"", 1},
        {first + ",\"4\":5", 1},
        {first + ",\"4\":\"\\x\"", 1},
        {first + ",\"4\":\"x", 1},
        {"\"4\":\"\\ud800\"," + first, 0},
    };
    const std::string reference = e + "A" + e + "x";
    for (const Case& c : cases) {
        const std::vector<char> window = padded(c.text);
        const char* end = window.data() + c.text.size();
        for (const VectorLevel level : levels_to_test()) {
            TextScoring scoring = make_text_scoring(level, reference);
            const std::string where = vector_level_name(level) + ": "s + c.text;
            TextRunMember run[text_run_room];
            const std::size_t count =
                read_text_run(scoring, window.data(), end, end, run, text_run_room);
            ASSERT_EQ(count, c.count) << where;
            expect_run_like_parser(run, count, window.data(), end, reference, where);
            if (count == 0) continue;
            EXPECT_EQ(read_text_run(scoring, window.data(), end, end, run, 1), 1u) << where;
            const char* const first_after = run[0].after;
            EXPECT_EQ(read_text_run(scoring, window.data(), end, first_after, run, 64), 1u)
                << where;
            EXPECT_EQ(read_text_run(scoring, window.data(), end, first_after - 1, run, 64), 0u)
                << where;
        }
    }
}

// Runs of random members, so that hashes end and start at every offset of a block and share
// blocks with their neighbours: each member as the parser reads it, up to a fault placed in
// one of them, and never past a room of a few.
TEST(TextMember, RandomRunsReadLikeTheMemberParser) {
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9", "\xE2\x82\xAC",   "\xF0\x9F\x98\x80", "\\u00e9", "\\n", "\\\"",
        "\\\\", "\\u0001",  "\\ud83d\\ude00", "\\u0041",          "\\t",     "b"};
    const std::vector<std::string> faults = {"\\x", "\x01", "\\\x01", "\\ud800", "\\u00g0"};
    const std::string reference =
        "a\xC3\xA9\\\n\xF0\x9F\x98\x80" + "b\"\x01"s + std::string(20, 'a');
    for (int round = 0; round < 400; ++round) {
        const std::size_t members = 1 + random() % 12;
        const std::size_t faulty = random() % 3 == 0 ? random() % members : members;
        std::string text;
        for (std::size_t m = 0; m < members; ++m) {
            if (m != 0) text += ",";
            text += '"';
            text += std::to_string(random() % 100000);
            text += "\":\"";
            const std::size_t length = random() % (round % 4 == 0 ? 8 : 60);
            for (std::size_t i = 0; i < length; ++i)
                text += pieces[random() % pieces.size()];
            if (m == faulty) text += faults[random() % faults.size()];
            text += "\"";
        }
        const std::vector<char> window = padded(text);
        const char* end = window.data() + text.size();
        for (const VectorLevel level : levels_to_test()) {
            TextScoring scoring = make_text_scoring(level, reference);
            const std::size_t room = round % 5 == 0 ? 1 + random() % 4 : text_run_room;
            TextRunMember run[text_run_room];
            const std::size_t count = read_text_run(scoring, window.data(), end, end, run, room);
            const std::string where = vector_level_name(level) + ": "s + text;
            ASSERT_EQ(count, std::min(faulty, room)) << where;
            expect_run_like_parser(run, count, window.data(), end, reference, where);
        }
    }
}

// Random hashes of every piece, escaped or literal, against the parser.
TEST(TextMember, RandomHashesReadLikeTheMemberParser) {
    std::mt19937 random(3);
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\u00e9",        "\\n",
        "\\\"", "\\\\",     "\\/",          "\\u0001",          "\\ud83d\\ude00", "\\uD83D\\uDE01",
        "b",    "\\t",      "\\u0041",      "\\u007F",          "\\u00aB",        "\\u0080",
        "\\b",  "\\r",      "\\f"};
    for (int round = 0; round < 3000; ++round) {
        std::string hash;
        const std::size_t length = random() % 100;
        for (std::size_t i = 0; i < length; ++i)
            hash += pieces[random() % pieces.size()];
        const std::string member = "\"n" + std::to_string(round) + "\":\"" + hash + "\"";
        check_member(member, round % 2 == 0 ? "a\xC3\xA9\\" : "\xC3\xA9\xE2\x82\xAC" + hash, true);
        // Against its own decoded text, every escape's key equal to the reference's.
        const std::vector<char> window = padded(member);
        MemberScratch scratch;
        const ParsedMember parsed =
            parse_member(window.data(), window.data() + member.size(), true, scratch);
        ASSERT_EQ(parsed.status, MemberStatus::complete) << member;
        check_member(member, std::string(parsed.hash), true);
    }
}

}  // namespace
}  // namespace kinview
