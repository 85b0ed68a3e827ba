/*
 * Compares what the fault finder reports with what the loading path reports on the same input, so
 * no fault message is spelled out here. Small helpers turn both outcomes, a thrown Failure and an
 * optional one, into strings, with "sound" standing for no fault. Texts in memory go through the
 * finder at several vector levels and piece sizes. Files are read in pieces too, some with a
 * prefix already proved sound, and there the line and column numbers are compared as well.
 */
#include "get_matches/database/database_faults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/file_reading.hpp"
#include "get_matches/database/picture_database.hpp"
#include "support/scratch_folder.hpp"
#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using test_support::levels_to_test;

// The loading path's report on a text, or "sound".
std::string loaded_report(const std::string& text) {
    // The loader signals a fault by throwing, so its result is dropped and reaching the end means
    // the text was accepted.
    try {
        read_picture_occurrences(make_text_buffer(text));
    } catch (const Failure& failure) {
        return failure_report(failure);
    }
    return "sound";
}

// Uses the same word as loaded_report for no fault, so one string comparison covers sound and
// faulty texts alike.
std::string found_report(const std::optional<Failure>& fault) {
    return fault ? failure_report(*fault) : "sound";
}

// A report with the place it carries as numbers, which a caller may take instead of the text.
std::string placed_report(const Failure& failure) {
    return failure_report(failure) + " (line " + std::to_string(failure.line) + ", column " +
           std::to_string(failure.column) + ")";
}

// The loading path's report on a file, with its place, or "sound".
std::string loaded_file_report(const std::string& path) {
    try {
        load_picture_occurrences(path);
    } catch (const Failure& failure) {
        return placed_report(failure);
    }
    return "sound";
}

std::string found_placed_report(const std::optional<Failure>& fault) {
    return fault ? placed_report(*fault) : "sound";
}

// Every level, in pieces of every size that splits the text's tokens in all ways and in one
// that holds it whole.
void expect_loader_report(const std::string& text, const std::string& name) {
    // The loader takes neither a level nor a piece size, so its report is worked out once and
    // holds for the whole grid below.
    const std::string expected = loaded_report(text);
    for (const VectorLevel level : levels_to_test()) {
        for (const std::size_t piece : {1, 2, 3, 4, 5, 7, 16, 31, 33, 64, 4096}) {
            // A failed ASSERT returns from this helper but not from the test that called it: the
            // remaining levels and pieces of this text are skipped, and the caller goes on with
            // its next text.
            ASSERT_EQ(found_report(find_text_fault(level, text, piece)), expected)
                << name << ", " << vector_level_name(level) << ", pieces of " << piece;
        }
    }
}

// The text is a std::string so that it can carry zero bytes and runs of thousands of digits; the
// name appears in the message of a failed comparison.
struct FaultCase {
    const char* name;
    std::string text;
};

// Numbers longer than the syntax check keeps, on both sides of a double's range: the
// overflow threshold (the halfway point between the largest double and the next power of two,
// which rounds up) as an integer, and the long exponents that the reader counts its own way.
TEST(DatabaseFaults, ReportsWhatTheLoaderReportsOnLongNumbers) {
    const std::string threshold =
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
        "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
        "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
        "074168444365510704342711559699508093042880177904174497792";
    // One less than the threshold in its last digit. Followed by a fraction of nines it still lies
    // below the halfway point, so it rounds down to the largest double, and telling the two apart
    // takes the whole number.
    std::string below = threshold;
    below.back() = '1';
    // Runs of this length exceed the largest piece of 4096 bytes, so each of these numbers is
    // spread over several pieces at every piece size.
    const std::string zeros(70000, '0');
    const std::string nines(70000, '9');
    // Digits and exponent have to be weighed together. 70000 nines with e-69700 come to about
    // 10^300, and a 1 with 70000 zeros and e-69950 is 10^50, both in range although the digits
    // alone are far beyond it. In contrast, 1.999... with e308 is close to 2 times 10^308 and
    // passes the largest double, about 1.797 times 10^308.
    const FaultCase cases[] = {
        {.name = "long integer", .text = "[1" + zeros + "]"},
        {.name = "long negative integer at the end", .text = "-1" + zeros},
        {.name = "long fraction", .text = "[0." + zeros + "1]"},
        {.name = "long zero", .text = "[-0." + zeros + "]"},
        {.name = "long fraction of a large number", .text = "[1." + nines + "e308]"},
        {.name = "long fraction, just in range", .text = "[1.7976931348623157" + zeros + "e308]"},
        {.name = "threshold", .text = "[" + threshold + "." + zeros + "]"},
        {.name = "just below the threshold", .text = "[" + below + "." + nines + "]"},
        {.name = "threshold as a fraction", .text = "[0." + zeros + threshold + "e70000]"},
        {.name = "below as a fraction", .text = "[0." + zeros + below + nines + "e70000]"},
        {.name = "long exponent", .text = "[1e" + zeros + "5]"},
        {.name = "long exponent out of range", .text = "[1e" + zeros + "309]"},
        {.name = "long negative exponent", .text = "[1e-" + nines + "]"},
        {.name = "long exponent on zero", .text = "[0.0e" + nines + "]"},
        {.name = "long digits, long negative exponent", .text = "[" + nines + "e-" + nines + "]"},
        {.name = "long digits, negative exponent in range",
         .text = "[" + nines + "e-69700, 1" + zeros + "e-69950]"},
        {.name = "long number, then a fault", .text = "[1" + zeros + "e-70000 x]"},
        {.name = "long number cut in its exponent", .text = "[1" + zeros + "e-"},
        {.name = "long number with a fault in it", .text = "[1" + zeros + ".e5]"},
    };
    for (const FaultCase& c : cases) {
        expect_loader_report(c.text, c.name);
    }
}

TEST(DatabaseFaults, ReportsWhatTheLoaderReports) {
    // Closed again, these make 127 levels, the case named deepest. With one more pair inside they
    // make 128, the case named too deep.
    const std::string deep_arrays(127, '[');
    // Sound texts stand among the faulty ones so that a fault reported where the loader sees none
    // fails too. Many cases end in the middle of a token, where the finder must tell the end of
    // the input from the mere end of a piece.
    const FaultCase cases[] = {
        {.name = "sound", .text = R"({"1":"abc","2":[1,-2.5e3,true,false,null,{}],"3":"\u00e9"})"},
        {.name = "empty", .text = ""},
        {.name = "only whitespace", .text = " \n\t\r\n "},
        {.name = "zero bytes", .text = std::string(100, '\0')},
        {.name = "trailing characters", .text = "{\"1\":\"a\"}\n\n  x"},
        {.name = "trailing value", .text = "{} {}"},
        {.name = "scalar top level", .text = "  \"text\"  "},
        {.name = "number top level", .text = "-0.5E+7"},
        {.name = "string top level, then a block", .text = "\"a\"" + std::string(70, ' ') + "x"},
        {.name = "open object", .text = "{\"a\":\"b\"\n"},
        {.name = "open array", .text = "[1,\n2"},
        {.name = "open first object", .text = "{  "},
        {.name = "open first array", .text = "[ \n"},
        {.name = "open key", .text = "{\"ab"},
        {.name = "open after key", .text = "{\"ab\" "},
        {.name = "open after colon", .text = "{\"ab\": "},
        {.name = "open after comma", .text = "[1, "},
        {.name = "open object comma", .text = "{\"a\":1,"},
        {.name = "missing colon", .text = "{\"a\" 1}"},
        {.name = "missing comma in array", .text = "[1 2]"},
        {.name = "missing comma in object", .text = "{\"a\":1 \"b\":2}"},
        {.name = "key not a string", .text = "{1:2}"},
        {.name = "key not a string after comma", .text = "{\"a\":1,\n 2:3}"},
        {.name = "trailing comma in array", .text = "[1,\n]"},
        {.name = "trailing comma in object", .text = "{\"a\":1 , }"},
        {.name = "expected value", .text = "[1,}"},
        {.name = "bad literal", .text = "[tru]"},
        {.name = "open literal", .text = "[nul"},
        {.name = "literal at line feed", .text = "[fals\n]"},
        {.name = "leading zero", .text = "[01]"},
        {.name = "lone minus", .text = "[-]"},
        {.name = "minus at end", .text = "-"},
        {.name = "point without digit", .text = "[1.]"},
        {.name = "point at end", .text = "1."},
        {.name = "exponent without digit", .text = "[1e]"},
        {.name = "exponent sign at end", .text = "1e+"},
        {.name = "exponent at end", .text = "1E"},
        {.name = "exponent sign without digit", .text = "[1e-x]"},
        {.name = "number out of range", .text = "[1e400]"},
        {.name = "long integer out of range",
         .text = std::string("[").append(400, '9').append("]")},
        {.name = "number at end out of range", .text = "-1.5e309"},
        {.name = "underflow is zero", .text = "[1e-400, 0e99999999999, 1e-99999999999]"},
        {.name = "exponent counter overflow", .text = "[1e2147483648]"},
        {.name = "exponent counter on zero", .text = "[0.0e2147483648]"},
        {.name = "huge integer", .text = "[18446744073709551616, -9223372036854775809, -0]"},
        {.name = "control character", .text = "{\"a\":\"b\tc\"}"},
        {.name = "line feed in string", .text = "{\"a\":\"b\nc\"}"},
        {.name = "invalid escape", .text = "[\"\\x\"]"},
        {.name = "escape at end", .text = "[\"\\"},
        {.name = "invalid hex", .text = "[\"\\u12G4\"]"},
        {.name = "line feed in hex", .text = "[\"\\u1\n34\"]"},
        {.name = "short hex at end", .text = "[\"\\u1\n"},
        {.name = "short hex with junk at end", .text = "\n[\"\\u\nx\n"},
        {.name = "lone low surrogate", .text = "[\"\\uDC00\"]"},
        {.name = "high surrogate then quote", .text = "[\"\\uD800\"]"},
        {.name = "high surrogate then other escape", .text = "[\"\\uD800\\n\"]"},
        {.name = "high surrogate then line feed", .text = "[\"\\uD800\n\"]"},
        {.name = "high surrogate at end", .text = "[\"\\uD800"},
        {.name = "high surrogate, backslash at end", .text = "[\"\\uD800\\"},
        {.name = "high surrogate, short low at end", .text = "[\"\\uD800\\uDC\n"},
        {.name = "high then high", .text = "[\"\\uD800\\uD800\"]"},
        {.name = "surrogate pair", .text = "[\"\\uD83D\\uDE00\", \"\\/\\b\\f\\r\\t\\\"\\\\\"]"},
        {.name = "deepest nesting", .text = deep_arrays + std::string(127, ']')},
        {.name = "too deep", .text = deep_arrays + "[]" + std::string(127, ']')},
        {.name = "too deep objects", .text = std::string(200, '[') + "{\"a\":{\"b\":{"},
        {.name = "invalid UTF-8 in string", .text = "{\"a\":\"\xC3\x28\"}"},
        {.name = "invalid UTF-8 after a JSON fault", .text = "{\"a\" x \"\xFF\"}"},
        {.name = "invalid UTF-8 outside strings", .text = "{\"a\":1}\xE9"},
        {.name = "incomplete UTF-8 at end", .text = "[\"a\"] \xF0\x9F\x98"},
        {.name = "four-byte character", .text = "{\"\xF0\x9F\x98\x80\":\"\xE2\x82\xAC\"}"},
        {.name = "non-ASCII outside strings", .text = "[1,\xC3\xA9]"},
        {.name = "surrogate in UTF-8", .text = "[\"\xED\xA0\x80\"]"},
        {.name = "overlong UTF-8", .text = "[\"\xC0\xAF\"]"},
        {.name = "CRLF lines", .text = "{\r\n\"a\":1,\r\n\"b\":x}"},
    };
    for (const FaultCase& c : cases) {
        expect_loader_report(c.text, c.name);
    }
}

// Sound databases broken at each of their bytes in turn: the faults fall at every place of
// every token, and (with the piece sizes) on every side of a boundary. The second is plain
// members, which the check takes a block of 64 bytes at a time.
TEST(DatabaseFaults, ReportsWhatTheLoaderReportsForEachBrokenByte) {
    std::string plain = "{";
    for (int i = 0; i < 12; ++i) {
        // The values are 0, 7, 14, 21 or 28 letters long, so the quotes fall at changing places
        // within a block. Member 3, for instance, has the key 111 and 21 times the letter d. The
        // whole text is 252 bytes, a little short of four blocks.
        plain += (i == 0 ? "\"" : ",\"") + std::to_string(i * 37) + "\":\"" +
                 std::string(static_cast<std::size_t>(i % 5) * 7, static_cast<char>('a' + i)) +
                 "\"";
    }
    plain += "}";
    const std::string sounds[] = {
        "{\n  \"1\": \"abcdef\",\n\t\"\xC3\xA9\\u00e9\": [1.5e-3, -0, {\"x\": null}],\r\n"
        "  \"3\":\"\\uD83D\\uDE00\\\"q\",\"4\":true,\"5\" : false , \"6\":123456789012345678901}",
        plain};
    for (const std::string& sound : sounds) {
        // Makes sure the unbroken text is accepted, so that the faults found below come from the
        // change made to it.
        ASSERT_EQ(loaded_report(sound), "sound");
        for (std::size_t at = 0; at < sound.size(); ++at) {
            // The empty string deletes the byte, and the two bytes E2 82 put an unfinished
            // character in its place. Where a replacement equals the byte it replaces the text
            // stays sound, and both sides must then say so.
            for (const char* replacement :
                 {"\xFF", "\"", "\\", "\n", "x", ",", ":", "}", "\xE2\x82", "\t", ""}) {
                const std::string broken = sound.substr(0, at) + replacement + sound.substr(at + 1);
                expect_loader_report(broken, "byte " + std::to_string(at) + " replaced");
            }
            // Keeps the first bytes up to this place, from the empty text to the one that lacks
            // just its last byte.
            expect_loader_report(sound.substr(0, at), "cut at " + std::to_string(at));
        }
    }
}

TEST(DatabaseFaults, ReportsWhatTheLoaderReportsOnTheFuzzCorpus) {
    namespace fs = std::filesystem;
    // Counted because folders without files would otherwise let the test pass with nothing
    // compared.
    std::size_t inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(KINVIEW_FUZZ_FOLDER) / folder)) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the bytes as stored, so carriage returns and other control bytes
            // reach both readers unchanged.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses keep this from being parsed as the declaration of a function.
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            expect_loader_report(text, entry.path().string());
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u) << "no corpus at " << KINVIEW_FUZZ_FOLDER;
}

// The members come to nearly 249,000 bytes, so a buffer of 1000 bytes takes about 250 pieces to
// get through them.
TEST(DatabaseFaults, ReadsTheFileInPieces) {
    const test_support::ScratchFolder folder;
    const std::string path = folder.file("database.json");
    std::string text = "{";
    // Each member ends in a comma, so the text is not a sound object until the "end" member and
    // the brace are added.
    for (int i = 0; i < 5000; ++i) {
        text.append("\"").append(std::to_string(i)).append("\":\"");
        text.append(40, static_cast<char>('a' + i % 26)).append("\",");
    }
    const std::string sound = text + "\"end\":\"\xC3\xA9\"}";
    // The fault comes after the closing brace and on the second line, so a right report needs the
    // line feed counted in the last bytes of a long file.
    const std::string faulty = text + "\"end\":\"\xC3\xA9\"}\n x";
    for (const VectorLevel level : levels_to_test()) {
        test_support::write_file(path, sound);
        EXPECT_FALSE(find_database_fault(level, path, 1000));
        test_support::write_file(path, faulty);
        const std::optional<Failure> fault = find_database_fault(level, path, 1000);
        // Stops the test here when no fault was found, since the next line dereferences the
        // optional.
        ASSERT_TRUE(fault);
        EXPECT_EQ(placed_report(*fault), loaded_file_report(path));
    }
    // The loading path reports what the finder cannot read.
    EXPECT_FALSE(find_database_fault(VectorLevel::portable, folder.file("missing.json")));
    EXPECT_FALSE(find_database_fault(VectorLevel::portable, folder.file("")));
}

// A sound object and what follows it, the finder starting where the object closes: the
// report is the loader's, line and column counted over the prefix (pretty-printed or not) and
// the prefix ending anywhere in a piece.
TEST(DatabaseFaults, StartsAfterAProvedPrefix) {
    struct PrefixCase {
        const char* name;
        const char* separator;  // between members
        const char* tail;       // after the object's closing brace
    };
    const std::vector<PrefixCase> cases = {
        {.name = "compact junk", .separator = ",", .tail = "x"},
        {.name = "compact sound", .separator = ",", .tail = "\n"},
        {.name = "junk after line feeds", .separator = ",", .tail = "\n\n  x"},
        {.name = "pretty junk", .separator = ",\n  ", .tail = "x"},
        {.name = "pretty junk on its own line", .separator = ",\n  ", .tail = "\n \"a\""},
        {.name = "pretty sound", .separator = ",\n  ", .tail = " \n "},
        {.name = "bad UTF-8 after", .separator = ",\n", .tail = "\n \xFF"},
        {.name = "cut sequence at the end", .separator = ",\n", .tail = " \xC3"},
        {.name = "a second object", .separator = ",\n", .tail = "\n{}"},
    };
    // Hash pieces: plain, escaped, and not ASCII.
    const std::string_view pieces[] = {"ab", "\xC3\xA9", "0f", "\\n"};
    const test_support::ScratchFolder folder;
    const std::string path = folder.file("database.json");
    for (const PrefixCase& c : cases) {
        // With no members the object is just braces and whitespace, six bytes long; with 3000 it
        // spans many pieces of the sizes below.
        for (const int members : {0, 1, 97, 3000}) {
            std::string text = "{\n  ";
            for (int i = 0; i < members; ++i) {
                if (i != 0) text += c.separator;
                text.append("\"").append(std::to_string(i)).append("\":\"");
                const std::string_view piece = pieces[i % 4];
                // Member i repeats its piece i % 61 times, so a value runs from empty to 120
                // bytes, as each piece is two bytes. Since 4 and 61 share no factor, 3000 members
                // bring every piece together with every repeat count.
                for (int k = 0; k < i % 61; ++k)
                    text.append(piece);
                text.append("\"");
            }
            text += "\n}";
            // Taken before the tail is added, so it is the offset just past the closing brace,
            // where the tail begins.
            const std::uint64_t end = text.size();
            text += c.tail;
            test_support::write_file(path, text);
            // Its lines counted by the finder, or as a pass that counted them hands them over.
            SoundPrefix prefix{.sound = {.end = end}};
            // The prefix carries the file's status as its version. It has to be taken after the
            // file is written, because a prefix of another version is not used and the cases would
            // then test a plain read from the start.
            ASSERT_EQ(::stat(path.c_str(), &prefix.version), 0);
            // Copied once the version is filled in, so both prefixes belong to this file and
            // differ just in who counts the lines.
            SoundPrefix counted = prefix;
            counted.sound.lines_counted = true;
            // Stops at the end of the prefix, leaving the line feeds of the tail to the finder.
            // For the object without members, feeds at offsets 1 and 4 raise the line twice and
            // set line_start to 5, the offset of the closing brace. The escaped piece is a
            // backslash and an n, so it adds no line.
            for (std::size_t i = 0; i < end; ++i) {
                if (text[i] != '\n') continue;
                ++counted.sound.line;
                counted.sound.line_start = i + 1;
            }
            // The loader knows nothing of the prefix and reads the whole file, which makes its
            // line and column the measure for both ways of counting.
            const std::string expected = loaded_file_report(path);
            for (const VectorLevel level : levels_to_test()) {
                // The last size equals the length of the prefix, which for the object without
                // members is a buffer of six bytes.
                for (const std::size_t buffer : {std::size_t{61}, std::size_t{1000}, end}) {
                    for (const SoundPrefix* given : {&prefix, &counted}) {
                        EXPECT_EQ(
                            found_placed_report(find_database_fault(level, path, buffer, given)),
                            expected)
                            << c.name << ", " << members << " members, pieces of " << buffer
                            << (given == &counted ? ", lines counted" : "");
                    }
                }
            }
        }
    }
}

// A prefix proved in another version of the file counts for nothing: the finder reads from the
// start, and a fault before the prefix's end is still found.
TEST(DatabaseFaults, ReadsFromTheStartWhenTheProvedPrefixIsOfAnotherFile) {
    const test_support::ScratchFolder folder;
    const std::string other = folder.file("other.json");
    test_support::write_file(other, "{}");
    // Claims the first 20 bytes as sound, although the file it is stamped with holds just two.
    SoundPrefix prefix{.sound = {.end = 20}};
    ASSERT_EQ(::stat(other.c_str(), &prefix.version), 0);
    const std::string path = folder.file("database.json");
    // The byte FF stands at offset 15, inside the claimed 20. A finder that believed the prefix
    // would pass over it and could report nothing earlier than the stray x after the object, so
    // the reports would differ.
    const std::string text = "{\"a\":\"b\",\n\"c\":\"\xFF\",\"d\":\"e\"} x";
    test_support::write_file(path, text);
    for (const VectorLevel level : levels_to_test()) {
        EXPECT_EQ(found_placed_report(find_database_fault(level, path, 1000, &prefix)),
                  loaded_file_report(path));
    }
}

}  // namespace
}  // namespace kinview
