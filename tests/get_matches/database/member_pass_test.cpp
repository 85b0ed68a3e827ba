// The member pass against a plain front-to-back read with the exact member parser: every
// member handed to the sink, in file order, with its name, its fingerprint, whether it is a
// string, its match_sum and its hash's text (decoded, or raw and decoding to the same), at
// every vector level, for the shapes that each of the pass's readers takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/member_parser.hpp"
#include "get_matches/database/member_pass.hpp"
#include "get_matches/database/member_pass_body.hpp"
#include "support/scratch_folder.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

// What both reads record for a member, compared field by field. It owns its strings, so it stays
// valid after the views it was filled from are gone.
struct SeenMember {
    std::string name;
    std::uint32_t fingerprint;
    bool is_string;
    std::uint64_t match_sum;
    std::string hash;  // decoded
    bool operator==(const SeenMember&) const = default;
};

// A string's text decoded by the member parser, from the bytes between its quotes.
std::string decoded(std::string_view raw) {
    // The parser takes whole members, so the raw text is put back between quotes under a made-up
    // name. Its escapes are still in place and are decoded as they would be in the file.
    PaddedText member;
    member.assign("\"x\":\"" + std::string(raw) + "\"");
    MemberScratch scratch;
    const ParsedMember parsed = parse_member(
        member.view().data(), member.view().data() + member.view().size(), true, scratch);
    // An EXPECT, because an ASSERT returns without a value and so cannot be used in a function
    // that returns one.
    EXPECT_EQ(parsed.status, MemberStatus::complete) << raw;
    return std::string(parsed.hash);
}

// Holds a pointer because take is const and the sink is passed as a temporary; the records go to
// the vector of the caller, which must outlive the pass.
struct RecordingSink {
    std::vector<SeenMember>* seen;
    bool takes_members() const { return true; }
    // The pass may hand over a hash still in its escaped form, marked raw. Decoding it here lets
    // either form compare equal to the plain read.
    void take(std::string_view name, std::uint32_t fingerprint, const MemberValue& value) const {
        seen->push_back({std::string(name), fingerprint, value.is_string, value.match_sum,
                         value.raw ? decoded(value.hash) : std::string(value.hash)});
    }
};

// The plain read: the object's members one after another with the member parser.
std::vector<SeenMember> read_plainly(const std::string& text, std::string_view reference) {
    // Expects a well-formed object, as the cases below build: the loop ends at the closing brace
    // or at the first member that does not parse.
    PaddedText padded;
    padded.assign(text);
    const char* p = padded.view().data();
    const char* const end = p + padded.view().size();
    MemberScratch scratch;
    std::vector<SeenMember> members;
    auto skip = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r'))
            ++p;
    };
    skip();
    ++p;  // the object's opening brace
    for (;;) {
        skip();
        if (*p == '}') break;
        const ParsedMember member = parse_member(p, end, true, scratch);
        EXPECT_EQ(member.status, MemberStatus::complete);
        // The EXPECT above only records the failure. Without this break, the loop would go on from
        // a member that was not read to its end.
        if (member.status != MemberStatus::complete) break;
        PaddedText name;
        name.assign(member.name);
        // A value that is not a string counts as a sum of 0 with an empty hash, so the pass has to
        // report exactly that for it too.
        members.push_back({std::string(member.name), name_fingerprint(name.view()),
                           member.is_string,
                           member.is_string ? count_matching_positions(reference, member.hash) : 0,
                           member.is_string ? std::string(member.hash) : std::string()});
        // Parsing resumes right after the value; the space and the comma that may follow are
        // skipped here and not by the parser.
        p = member.after;
        skip();
        if (*p == ',') ++p;
    }
    return members;
}

struct PassCase {
    const char* what;
    std::string text;
};

// Builds an object from the texts the callback returns, with the separator only between them: for
// a count of 2 and `,` it gives `{` member 0 `,` member 1 `}`.
std::string repeated(int count, const std::string& separator, auto member) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += separator;
        text += member(i);
    }
    return text + "}";
}

TEST(MemberPass, HandsEveryMemberToTheSinkAsTheParserReadsIt) {
    const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Mixes characters of one, two, three and four bytes, so that positions in bytes and in
    // characters differ.
    const std::string text_hash =
        "\xc3\xa9t\xc3\xa9 \xe6\x96\x87\xe5\xad\x97 \xf0\x9f\x99\x82 caf\xc3\xa9";
    const std::vector<PassCase> cases = {
        {.what = "compact hex",
         .text = repeated(400, ",",
                          [&](int i) {
                              // Dropping 0 to 6 leading digits gives hashes of 64 down to 58
                              // characters, so the closing quotes do not fall at a regular
                              // distance.
                              return std::string("\"") + std::to_string(i) + "\":\"" +
                                     hex.substr(i % 7) + "\"";
                          })},
        {.what = "pretty hex",
         .text = repeated(400, ",\n  ",
                          [&](int i) {
                              return std::string("\"") + std::to_string(i) + "\": \"" +
                                     hex.substr(i % 5) + "\"";
                          })},
        {.what = "text hashes, some escaped",
         .text = repeated(400, ",",
                          [&](int i) {
                              const std::string hash =
                                  i % 9 == 0 ? text_hash + "\\\"\\u00e9\\n" : text_hash;
                              // Odd members lose the first two bytes, which are exactly the
                              // leading é, so the rest is still valid UTF-8.
                              return "\"p" + std::to_string(i) + "\":\"" +
                                     hash.substr(std::size_t{2} * (i % 2)) + "\"";
                          })},
        {.what = "names with escapes, other values and repeats",
         .text = repeated(300, " , ",
                          [&](int i) {
                              // Names repeat on purpose: members 1 and 21 are both `ré1`, and
                              // members 2 and 102 are both `2`. The pass must hand over each of
                              // them and not merge them.
                              const std::string name = i % 4 == 0 ? "q\\\"" + std::to_string(i)
                                                       : i % 4 == 1
                                                           ? "r\xc3\xa9" + std::to_string(i % 20)
                                                           : std::to_string(i % 50);
                              // Of every six values, one is an object, one is null, one is text
                              // and three are hex. The nested object has quotes, a comma and
                              // braces of its own, none of which may be taken for the outer
                              // object's.
                              const std::string value = i % 6 == 0   ? "{\"a\":[1,2]}"
                                                        : i % 6 == 1 ? "null"
                                                        : i % 6 == 2 ? "\"" + text_hash + "\""
                                                                     : "\"" + hex + "\"";
                              return "\"" + name + "\" : " + value;
                          })},
    };
    // One reference is shorter than the hex hashes, one is twice as long as the full one, and one
    // is not ASCII.
    const std::vector<std::string> references = {hex.substr(3, 40), hex + hex, text_hash};
    test_support::ScratchFolder folder;
    for (const PassCase& c : cases) {
        const std::string path = folder.write("db.json", c.text);
        for (const std::string& reference : references) {
            // Read again for each reference, since the sums depend on it.
            const std::vector<SeenMember> expected = read_plainly(c.text, reference);
            PaddedText padded;
            padded.assign(reference);
            const ScanReference scan{padded.view(), is_ascii(padded.view())};
            for (const VectorLevel level : test_support::levels_to_test()) {
                // Opened anew for each level, so that every pass starts at the first byte of the
                // file.
                StreamReader reader;
                ASSERT_TRUE(open_stream(reader, path));
                MemberScratch scratch;
                PassWatch watch;
                std::vector<SeenMember> seen;
                EXPECT_EQ(scan_members(level, reader, scan, watch, RecordingSink{&seen}, scratch),
                          PassOutcome::complete)
                    << c.what;
                // Comparing whole vectors also catches a member that is missing, handed over twice
                // or out of order.
                EXPECT_EQ(seen, expected)
                    << c.what << ", " << vector_level_name(level) << ", reference " << reference;
            }
        }
    }
}

}  // namespace
}  // namespace kinview
