// The reader's accepted syntax, its tree, and where it places each error.
#include <gtest/gtest.h>

#include <string>

#include "get_matches/database/json_value.hpp"

namespace kinview {
namespace {

struct ErrorCase {
    std::string input;
    std::string_view description;
    std::uint64_t line;
    std::uint64_t column;
};

std::string nested(const std::string& prefix, int levels, const std::string& suffix) {
    std::string text = prefix;
    text.append(static_cast<std::size_t>(levels), '[');
    text.append(static_cast<std::size_t>(levels), ']');
    text.append(suffix);
    return text;
}

class JsonReaderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrors, ReportsDescriptionLineAndColumn) {
    const ErrorCase& c = GetParam();
    const JsonParse parse = parse_json(c.input);
    ASSERT_TRUE(parse.error.has_value()) << c.input;
    EXPECT_EQ(parse.error->description, c.description) << c.input;
    EXPECT_EQ(parse.error->line, c.line) << c.input;
    EXPECT_EQ(parse.error->column, c.column) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, JsonReaderErrors,
    testing::Values(
        ErrorCase{"", "EOF while parsing a value", 1, 0},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value", 1, 1},
        ErrorCase{"[1,]", "trailing comma", 1, 4},
        ErrorCase{"{\"a\":1 ,\n }", "trailing comma", 2, 2},
        ErrorCase{"[1,", "EOF while parsing a value", 1, 3},
        ErrorCase{"[1", "EOF while parsing a list", 1, 2},
        ErrorCase{"[", "EOF while parsing a list", 1, 1},
        ErrorCase{"{\"k\":\"v\"", "EOF while parsing an object", 1, 8},
        ErrorCase{"{", "EOF while parsing an object", 1, 1},
        ErrorCase{"{\"k\"", "EOF while parsing an object", 1, 4},
        ErrorCase{"{\"k\":", "EOF while parsing a value", 1, 5},
        ErrorCase{"{\"k\":1,", "EOF while parsing a value", 1, 7},
        ErrorCase{"{\"k\":\"v", "EOF while parsing a string", 1, 7},
        ErrorCase{"\"ab\\", "EOF while parsing a string", 1, 4},
        ErrorCase{"\"\\u12", "EOF while parsing a string", 1, 5},
        ErrorCase{"[1,,2]", "expected value", 1, 4}, ErrorCase{"[x]", "expected value", 1, 2},
        ErrorCase{"{\"a\" \"b\"}", "expected `:`", 1, 6},
        ErrorCase{"{\"a\":\"b\" \"c\":1}", "expected `,` or `}`", 1, 10},
        ErrorCase{"[1 2]", "expected `,` or `]`", 1, 4},
        ErrorCase{"{1:2}", "key must be a string", 1, 2},
        ErrorCase{"{\"a\":1,2:3}", "key must be a string", 1, 8},
        ErrorCase{"01", "invalid number", 1, 2}, ErrorCase{"-", "EOF while parsing a value", 1, 1},
        ErrorCase{"-a", "invalid number", 1, 2}, ErrorCase{"1.", "EOF while parsing a value", 1, 2},
        ErrorCase{"[1.]", "invalid number", 1, 4}, ErrorCase{"[1e]", "invalid number", 1, 4},
        ErrorCase{"1e+", "EOF while parsing a value", 1, 3},
        ErrorCase{"1e400", "number out of range", 1, 5},
        ErrorCase{"[-1e400]", "number out of range", 1, 7},
        ErrorCase{"[" + std::string(400, '9') + "]", "number out of range", 1, 401},
        ErrorCase{"tru", "EOF while parsing a value", 1, 3},
        ErrorCase{"nulx", "expected ident", 1, 4}, ErrorCase{"[fals]", "expected ident", 1, 6},
        ErrorCase{"\"\\x\"", "invalid escape", 1, 3},
        ErrorCase{"\"\\u12G4\"", "invalid escape", 1, 6},
        ErrorCase{"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
        ErrorCase{"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
        ErrorCase{"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
        ErrorCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        ErrorCase{"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape", 1, 13},
        // fewer than four bytes after the u: the string cannot end, whatever they are
        ErrorCase{"\"\\u00\"", "EOF while parsing a string", 1, 6},
        ErrorCase{"[\"\\uD800\\u\"]", "EOF while parsing a string", 1, 12},
        ErrorCase{"\"\\uG\"", "EOF while parsing a string", 1, 5},
        ErrorCase{"{\"\\u\n\t", "EOF while parsing a string", 2, 1},
        ErrorCase{"\"\\uG\"]]", "invalid escape", 1, 4},
        // a positive exponent is counted in 32 bits
        ErrorCase{"1e99999999999999999999", "number out of range", 1, 12},
        ErrorCase{"[1.0e99999999999999999]", "number out of range", 1, 15},
        ErrorCase{"-0.5E+2147483648 x", "number out of range", 1, 16},
        ErrorCase{"1e2147483647", "number out of range", 1, 12},
        ErrorCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1,
                  3},
        ErrorCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2,
                  0},
        ErrorCase{std::string("\"a\0b\"", 5),
                  "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        ErrorCase{"{\"a\":\"x\"}\n\n  ,", "trailing characters", 3, 3},
        ErrorCase{"{\"a\":\"x\"} x", "trailing characters", 1, 11},
        // columns count bytes: é is two, so the fault after it sits one column further
        ErrorCase{"[\"\xC3\xA9\" x]", "expected `,` or `]`", 1, 7},
        ErrorCase{"[\n\"\xC3\xA9\",\n  \"\xE2\x82\xAC\"]]", "trailing characters", 3, 9},
        ErrorCase{"\n\n[1,\n", "EOF while parsing a value", 4, 0},
        ErrorCase{"[1,\r\n  ", "EOF while parsing a value", 2, 2},
        ErrorCase{nested("{\"a\":", 127, "}"), "recursion limit exceeded", 1, 132},
        ErrorCase{std::string(200000, '['), "recursion limit exceeded", 1, 128}));

TEST(JsonReader, NestingLimitCountsTheTopLevelContainer) {
    EXPECT_FALSE(parse_json(nested("{\"a\":", 126, "}")).error);
    EXPECT_FALSE(parse_json(nested("", 127, "")).error);
    EXPECT_TRUE(parse_json(nested("", 128, "")).error);
}

TEST(JsonReader, AcceptsEveryKindOfValue) {
    for (const char* text :
         {"{}", "[]", "0", "-0", "1.5e-3", "-12", "true", "false", "null", "\"\"",
          " \t\r\n{\"a\" : [1, {\"b\":null}] } \n", "1e-400", "18446744073709551615",
          "-9223372036854775808", "18446744073709551616", "[1E5,2e+2,3.25]",
          "0e99999999999999999999", "1e-99999999999999999999", "[-0.000e+99999999999999]"}) {
        EXPECT_FALSE(parse_json(text).error) << text;
    }
}

TEST(JsonReader, HoldsNumbersInTheNarrowestForm) {
    struct Case {
        const char* text;
        JsonNumber::Form form;
    };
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
    EXPECT_EQ(parse_json("18446744073709551615").value.number.unsigned_value,
              18446744073709551615ULL);
    EXPECT_EQ(parse_json("-5").value.number.signed_value, -5);
    EXPECT_EQ(parse_json("1e-400").value.number.floating_value, 0.0);
}

TEST(JsonReader, DecodesEscapes) {
    const JsonParse parse =
        parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\uD83D\uDE00", "a\u0000b"])");
    ASSERT_FALSE(parse.error);
    const auto& items = parse.value.items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].string, "\"\\/\b\f\n\r\t");
    EXPECT_EQ(items[1].string, "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(items[2].string, "\xF0\x9F\x98\x80");
    EXPECT_EQ(items[3].string, std::string("a\0b", 3));
}

TEST(JsonReader, OrdersKeysByteWiseAndKeepsTheLastOfARepeatedName) {
    const JsonParse parse =
        parse_json("{\"9\":1,\"a\":2,\"10\":3,\"\xC3\xA9\":4,\"A\":5,\"a\":6,\"\":7}");
    ASSERT_FALSE(parse.error);
    std::string keys;
    for (const auto& member : parse.value.members)
        keys += "<" + member.name + ">";
    EXPECT_EQ(keys, "<><10><9><A><a><\xC3\xA9>");
    EXPECT_EQ(find_member(parse.value, "a")->number.unsigned_value, 6u);
}

TEST(JsonWriter, WritesWhatReadsBackToTheSameTree) {
    for (const char* text :
         {"{\"b\":[1,-2,3.5,true,false,null],\"a\":{\"x\":\"\\u001f\\\"\"}}", "-0.0", "-0", "1e300",
          "18446744073709551616", "[\"\xC3\xA9/\x7F\"]", "{\"k\":1,\"k\":[]}"}) {
        const JsonParse first = parse_json(text);
        ASSERT_FALSE(first.error) << text;
        const std::string written = write_json(first.value);
        const JsonParse second = parse_json(written);
        ASSERT_FALSE(second.error) << written;
        EXPECT_EQ(first.value, second.value) << written;
        EXPECT_EQ(write_json(second.value), written);
    }
}

}  // namespace
}  // namespace kinview
