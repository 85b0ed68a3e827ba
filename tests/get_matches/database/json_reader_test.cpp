// The reader's accepted syntax, its tree, and where it places each error.
#include <gtest/gtest.h>

#include <string>

#include "get_matches/database/json_value.hpp"

namespace kinview {
namespace {

// One row of the error table. The input is a std::string rather than a C string, because one row
// holds a NUL byte in its middle that would otherwise cut the text short.
struct ErrorCase {
    std::string input;
    // A view of a string literal in the table, so nothing has to own it.
    std::string_view description;
    std::uint64_t line = 0;
    // The number of bytes read on that line up to and including the faulty one. It is 0 when
    // nothing on the line has been read, as for the empty input or right after a newline.
    std::uint64_t column = 0;
};

// Puts that many arrays inside one another between the prefix and the suffix: `{"a":`, 2 and `}`
// give `{"a":[[]]}`. A container opened by the prefix adds one level to the depth the reader sees.
std::string nested(const std::string& prefix, int levels, const std::string& suffix) {
    std::string text = prefix;
    text.append(static_cast<std::size_t>(levels), '[');
    text.append(static_cast<std::size_t>(levels), ']');
    text.append(suffix);
    return text;
}

// Empty, since the tests need no shared state; it only ties the table's rows to the test below.
class JsonReaderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrors, ReportsDescriptionLineAndColumn) {
    const ErrorCase& c = GetParam();
    const JsonParse parse = parse_json(c.input);
    // Has to stop the test here, since the lines after it dereference the optional error.
    ASSERT_TRUE(parse.error.has_value()) << c.input;
    EXPECT_EQ(parse.error->description, c.description) << c.input;
    EXPECT_EQ(parse.error->line, c.line) << c.input;
    EXPECT_EQ(parse.error->column, c.column) << c.input;
}

// For an input that ends too early, the position is that of its last byte: `[1,` fails at column
// 3, where the comma is. Otherwise it is that of the byte that cannot follow: `[1,]` fails at
// column 4. A newline starts the next line at column 0, so a raw newline inside a string is itself
// reported at column 0 of the line after it.
const ErrorCase error_cases[] = {
    {.input = "", .description = "EOF while parsing a value", .line = 1, .column = 0},
    {.input = "\xEF\xBB\xBF{}", .description = "expected value", .line = 1, .column = 1},
    {.input = "[1,]", .description = "trailing comma", .line = 1, .column = 4},
    {.input = "{\"a\":1 ,\n }", .description = "trailing comma", .line = 2, .column = 2},
    {.input = "[1,", .description = "EOF while parsing a value", .line = 1, .column = 3},
    {.input = "[1", .description = "EOF while parsing a list", .line = 1, .column = 2},
    {.input = "[", .description = "EOF while parsing a list", .line = 1, .column = 1},
    {.input = "{\"k\":\"v\"", .description = "EOF while parsing an object", .line = 1, .column = 8},
    {.input = "{", .description = "EOF while parsing an object", .line = 1, .column = 1},
    {.input = "{\"k\"", .description = "EOF while parsing an object", .line = 1, .column = 4},
    {.input = "{\"k\":", .description = "EOF while parsing a value", .line = 1, .column = 5},
    {.input = "{\"k\":1,", .description = "EOF while parsing a value", .line = 1, .column = 7},
    {.input = "{\"k\":\"v", .description = "EOF while parsing a string", .line = 1, .column = 7},
    {.input = "\"ab\\", .description = "EOF while parsing a string", .line = 1, .column = 4},
    {.input = "\"\\u12", .description = "EOF while parsing a string", .line = 1, .column = 5},
    {.input = "[1,,2]", .description = "expected value", .line = 1, .column = 4},
    {.input = "[x]", .description = "expected value", .line = 1, .column = 2},
    {.input = "{\"a\" \"b\"}", .description = "expected `:`", .line = 1, .column = 6},
    {.input = "{\"a\":\"b\" \"c\":1}",
     .description = "expected `,` or `}`",
     .line = 1,
     .column = 10},
    {.input = "[1 2]", .description = "expected `,` or `]`", .line = 1, .column = 4},
    {.input = "{1:2}", .description = "key must be a string", .line = 1, .column = 2},
    {.input = "{\"a\":1,2:3}", .description = "key must be a string", .line = 1, .column = 8},
    {.input = "01", .description = "invalid number", .line = 1, .column = 2},
    {.input = "-", .description = "EOF while parsing a value", .line = 1, .column = 1},
    {.input = "-a", .description = "invalid number", .line = 1, .column = 2},
    {.input = "1.", .description = "EOF while parsing a value", .line = 1, .column = 2},
    {.input = "[1.]", .description = "invalid number", .line = 1, .column = 4},
    {.input = "[1e]", .description = "invalid number", .line = 1, .column = 4},
    {.input = "1e+", .description = "EOF while parsing a value", .line = 1, .column = 3},
    {.input = "1e400", .description = "number out of range", .line = 1, .column = 5},
    {.input = "[-1e400]", .description = "number out of range", .line = 1, .column = 7},
    {.input = "[" + std::string(400, '9') + "]",
     .description = "number out of range",
     .line = 1,
     .column = 401},
    {.input = "tru", .description = "EOF while parsing a value", .line = 1, .column = 3},
    {.input = "nulx", .description = "expected ident", .line = 1, .column = 4},
    {.input = "[fals]", .description = "expected ident", .line = 1, .column = 6},
    {.input = "\"\\x\"", .description = "invalid escape", .line = 1, .column = 3},
    {.input = "\"\\u12G4\"", .description = "invalid escape", .line = 1, .column = 6},
    {.input = "\"\\uDC00\"",
     .description = "lone leading surrogate in hex escape",
     .line = 1,
     .column = 7},
    {.input = "\"\\uD800\"", .description = "unexpected end of hex escape", .line = 1, .column = 8},
    {.input = "\"\\uD800\\n\"",
     .description = "unexpected end of hex escape",
     .line = 1,
     .column = 9},
    {.input = "\"\\uD800\\u0041\"",
     .description = "lone leading surrogate in hex escape",
     .line = 1,
     .column = 13},
    {.input = "\"\\uD800\\uD800\"",
     .description = "lone leading surrogate in hex escape",
     .line = 1,
     .column = 13},
    // fewer than four bytes after the u: the string cannot end, whatever they are
    {.input = "\"\\u00\"", .description = "EOF while parsing a string", .line = 1, .column = 6},
    {.input = "[\"\\uD800\\u\"]",
     .description = "EOF while parsing a string",
     .line = 1,
     .column = 12},
    {.input = "\"\\uG\"", .description = "EOF while parsing a string", .line = 1, .column = 5},
    {.input = "{\"\\u\n\t", .description = "EOF while parsing a string", .line = 2, .column = 1},
    {.input = "\"\\uG\"]]", .description = "invalid escape", .line = 1, .column = 4},
    // a positive exponent is counted in 32 bits
    {.input = "1e99999999999999999999",
     .description = "number out of range",
     .line = 1,
     .column = 12},
    {.input = "[1.0e99999999999999999]",
     .description = "number out of range",
     .line = 1,
     .column = 15},
    {.input = "-0.5E+2147483648 x", .description = "number out of range", .line = 1, .column = 16},
    {.input = "1e2147483647", .description = "number out of range", .line = 1, .column = 12},
    {.input = "\"a\tb\"",
     .description = "control character (\\u0000-\\u001F) found while parsing a string",
     .line = 1,
     .column = 3},
    {.input = "\"a\nb\"",
     .description = "control character (\\u0000-\\u001F) found while parsing a string",
     .line = 2,
     .column = 0},
    {.input = std::string("\"a\0b\"", 5),
     .description = "control character (\\u0000-\\u001F) found while parsing a string",
     .line = 1,
     .column = 3},
    {.input = "{\"a\":\"x\"}\n\n  ,", .description = "trailing characters", .line = 3, .column = 3},
    {.input = "{\"a\":\"x\"} x", .description = "trailing characters", .line = 1, .column = 11},
    // columns count bytes: é is two, so the fault after it sits one column further
    {.input = "[\"\xC3\xA9\" x]", .description = "expected `,` or `]`", .line = 1, .column = 7},
    {.input = "[\n\"\xC3\xA9\",\n  \"\xE2\x82\xAC\"]]",
     .description = "trailing characters",
     .line = 3,
     .column = 9},
    {.input = "\n\n[1,\n", .description = "EOF while parsing a value", .line = 4, .column = 0},
    {.input = "[1,\r\n  ", .description = "EOF while parsing a value", .line = 2, .column = 2},
    {.input = nested("{\"a\":", 127, "}"),
     .description = "recursion limit exceeded",
     .line = 1,
     .column = 132},
    {.input = std::string(200000, '['),
     .description = "recursion limit exceeded",
     .line = 1,
     .column = 128},
};

// Each row becomes a test of its own with its index in the name, so one wrong position does not
// hide the rows after it.
INSTANTIATE_TEST_SUITE_P(Positions, JsonReaderErrors, testing::ValuesIn(error_cases));

// At most 127 containers may be open at once, of either kind. An object around 126 arrays makes
// 127 and passes, while 128 arrays fail. The error table has the matching position: after the five
// bytes of `{"a":`, the 127th bracket opens the 128th container, at column 132. The reader gives
// up at that bracket, so the depth of its recursion does not grow with the input.
TEST(JsonReader, NestingLimitCountsTheTopLevelContainer) {
    EXPECT_FALSE(parse_json(nested("{\"a\":", 126, "}")).error);
    EXPECT_FALSE(parse_json(nested("", 127, "")).error);
    EXPECT_TRUE(parse_json(nested("", 128, "")).error);
}

// Numbers at the edges matter most here. An exponent too small for a double gives zero and no
// error, unlike one too large. A zero mantissa is accepted with an exponent of any size, since the
// value stays zero, and an integer just past 64 bits is still a number.
TEST(JsonReader, AcceptsEveryKindOfValue) {
    for (const char* text :
         {"{}", "[]", "0", "-0", "1.5e-3", "-12", "true", "false", "null", "\"\"",
          " \t\r\n{\"a\" : [1, {\"b\":null}] } \n", "1e-400", "18446744073709551615",
          "-9223372036854775808", "18446744073709551616", "[1E5,2e+2,3.25]",
          "0e99999999999999999999", "1e-99999999999999999999", "[-0.000e+99999999999999]"}) {
        EXPECT_FALSE(parse_json(text).error) << text;
    }
}

// The form follows from both the spelling and the range. A fraction makes `1.0` floating although
// its value is whole, and `-0` is floating because an integer cannot keep the sign of zero.
TEST(JsonReader, HoldsNumbersInTheNarrowestForm) {
    struct Case {
        const char* text;
        JsonNumber::Form form;
    };
    // The limits are those of 64-bit integers: 2^64-1 is the last unsigned value and -2^63 the
    // last signed one. One step beyond either, the number becomes floating instead of failing or
    // wrapping around.
    for (const Case& c :
         {Case{"18446744073709551615", JsonNumber::Form::unsigned_integer},
          Case{"-9223372036854775808", JsonNumber::Form::signed_integer},
          Case{"-9223372036854775809", JsonNumber::Form::floating},
          Case{"18446744073709551616", JsonNumber::Form::floating},
          Case{"1.0", JsonNumber::Form::floating}, Case{"-0", JsonNumber::Form::floating}}) {
        const JsonParse parse = parse_json(c.text);
        ASSERT_FALSE(parse.error) << c.text;
        EXPECT_EQ(parse.value.number.form, c.form) << c.text;
    }
    // 2^64-1 has no exact double, so this also shows that the digits did not pass through floating
    // point.
    EXPECT_EQ(parse_json("18446744073709551615").value.number.unsigned_value,
              18446744073709551615ULL);
    EXPECT_EQ(parse_json("-5").value.number.signed_value, -5);
    // The smallest positive double is about 4.9e-324, so 1e-400 rounds to zero.
    EXPECT_EQ(parse_json("1e-400").value.number.floating_value, 0.0);
}

// The input is a raw literal, so its backslashes reach the reader and are not resolved by the
// compiler.
TEST(JsonReader, DecodesEscapes) {
    const JsonParse parse =
        parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\uD83D\uDE00", "a\u0000b"])");
    ASSERT_FALSE(parse.error);
    const auto& items = parse.value.items;
    // Stops the test on a wrong count, before the items are indexed.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].string, "\"\\/\b\f\n\r\t");
    // Hex digits are taken in both cases. U+00E9 becomes two bytes of UTF-8 and U+20AC three.
    EXPECT_EQ(items[1].string, "\xC3\xA9\xE2\x82\xAC");
    // The two escapes are one surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, which
    // takes four bytes, not three for each half.
    EXPECT_EQ(items[2].string, "\xF0\x9F\x98\x80");
    // The length is given because a plain literal would end at the NUL, which a decoded string may
    // contain.
    EXPECT_EQ(items[3].string, std::string("a\0b", 3));
}

// Names are compared as bytes, not as numbers or letters: the empty name is first, `10` comes
// before `9` because `1` is less than `9`, `A` (0x41) comes before `a` (0x61), and é, which starts
// with 0xC3, is last.
TEST(JsonReader, OrdersKeysByteWiseAndKeepsTheLastOfARepeatedName) {
    const JsonParse parse =
        parse_json("{\"9\":1,\"a\":2,\"10\":3,\"\xC3\xA9\":4,\"A\":5,\"a\":6,\"\":7}");
    ASSERT_FALSE(parse.error);
    std::string keys;
    // Each name is put in angle brackets so that the empty one shows and neighbours cannot run
    // together.
    for (const auto& member : parse.value.members)
        keys += "<" + member.name + ">";
    EXPECT_EQ(keys, "<><10><9><A><a><\xC3\xA9>");
    // The input gives `a` the value 2 and later 6. Only one member of that name is left, and it
    // has the later value.
    EXPECT_EQ(find_member(parse.value, "a")->number.unsigned_value, 6u);
}

// The written text is not compared with the input, which it need not equal: members come back in
// byte order, and the repeated `k` is down to one.
TEST(JsonWriter, WritesWhatReadsBackToTheSameTree) {
    for (const char* text :
         {"{\"b\":[1,-2,3.5,true,false,null],\"a\":{\"x\":\"\\u001f\\\"\"}}", "-0.0", "-0", "1e300",
          "18446744073709551616", "[\"\xC3\xA9/\x7F\"]", "{\"k\":1,\"k\":[]}"}) {
        const JsonParse first = parse_json(text);
        ASSERT_FALSE(first.error) << text;
        const std::string written = write_json(first.value);
        const JsonParse second = parse_json(written);
        ASSERT_FALSE(second.error) << written;
        // Comparing the trees shows that no value, number form or name was lost in writing.
        EXPECT_EQ(first.value, second.value) << written;
        // Writing the second tree must give the same bytes, so the writer's output is stable after
        // one pass.
        EXPECT_EQ(write_json(second.value), written);
    }
}

}  // namespace
}  // namespace kinview
