// The JSON reader's verdict on a text fed piece by piece, in a few hundred bytes of state.
//
// Contract: feeding a text's bytes in any split and then calling finish_json_syntax gives
// exactly the error that read_json (json_reader.hpp) gives on the whole text, description,
// line and column, or none where it reads the text. Nothing of the text is kept but the
// literal of a number still being read, and of a number longer than `json_number_text_limit`
// bytes only what decides its range (LongNumber). Nesting is kept as one bit per level, so the
// state stays small however deep the text goes.
//
// Each piece must be followed by at least `json_syntax_padding` readable bytes (their content
// does not matter); the kernels look that far ahead when they skip the inside of a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/json_reader.hpp"

namespace kinview {

inline constexpr std::size_t json_syntax_padding = 32;
inline constexpr std::size_t json_number_text_limit = 1 << 16;

struct JsonSyntaxCheck {
    // Where the text stopped between two pieces: which rule reads the next byte.
    enum class State : std::uint8_t {
        value,         // a value, after optional whitespace
        object_first,  // just after '{'
        array_first,   // just after '['
        string,        // inside a string (a key when `string_is_key`)
        after_key,     // a member's name read, ':' expected
        after_value,   // a value read; ',' or the container's end (or the end of the text)
        array_comma,   // ',' inside an array
        object_comma,  // ',' inside an object
        literal,       // inside true, false or null
        number,        // inside a number
        failed,        // `error` holds the verdict
    };
    // Inside a string, after a backslash: the steps of an escape.
    enum class Escape : std::uint8_t {
        none,
        after_backslash,
        hex,               // \u and `hex_count` of its four digits
        expect_backslash,  // after a high surrogate's escape, its low one must follow
        expect_u,
        low_hex,
    };
    enum class NumberStep : std::uint8_t {
        after_minus,
        after_zero,
        integer,
        after_point,
        fraction,
        after_e,
        after_sign,
        exponent,
    };

    State state = State::value;
    bool string_is_key = false;
    Escape escape = Escape::none;
    std::uint8_t hex_count = 0;
    char hex[4] = {};
    const char* literal = nullptr;  // the rest of the literal's word
    NumberStep number_step = NumberStep::after_minus;
    bool nonzero_significand = false;
    bool counting_exponent = false;
    std::int64_t exponent = 0;
    std::string number_text;

    // A number too long to keep, as convert_number sees it: its significant digits up to a
    // double's need, and its digit counts and exponent.
    struct LongNumber {
        bool active = false;
        bool negative = false;
        bool in_exponent = false;
        bool exponent_negative = false;
        std::int64_t digits = 0;              // of the significand
        std::int64_t point_at = -1;           // digits before the '.', once seen
        std::int64_t first_significant = -1;  // index of the first digit that is not '0'
        std::string kept;                     // significant digits, from the first
        bool sticky = false;                  // a digit that is not '0' after those kept
        std::int64_t exponent = 0;            // saturated far beyond any double's range
        std::int64_t exponent_counted = 0;    // as convert_number counts it
    } long_number;

    int depth = 0;
    std::uint64_t containers[2] = {};  // bit d: the container at depth d + 1 is an object
    static_assert(json_depth_limit <= 128, "two words of nesting bits");

    std::uint64_t offset = 0;  // bytes fed so far
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;  // offset of the current line's first byte

    std::optional<JsonError> error;
};

// Feeds the next `size` bytes of the text.
void feed_json_syntax(VectorLevel level, JsonSyntaxCheck& check, const char* data,
                      std::size_t size);

// After the last piece: the verdict.
void finish_json_syntax(JsonSyntaxCheck& check);

namespace json_syntax_detail {

// Bit i for byte i of a 64-byte block.
struct BlockMasks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t controls = 0;  // bytes 0x00..0x1F
    std::uint64_t colons = 0;
    std::uint64_t commas = 0;
};

void feed_portable(JsonSyntaxCheck& check, const char* data, std::size_t size);
void feed_avx2(JsonSyntaxCheck& check, const char* data, std::size_t size);

// The error at the byte `at` (its offset) whose value is `byte`, as read_json places it.
JsonError error_at(const JsonSyntaxCheck& check, std::uint64_t at, char byte,
                   std::string_view description);

// The number's next byte, once its literal is too long to keep (the first call takes the
// literal kept so far).
void add_long_number_byte(JsonSyntaxCheck& check, char byte);

// The number whose literal `check.number_text` (or `long_number`) holds ended with the byte at
// offset `last`: false (and `error` set, placed there) when it lies beyond a double.
bool end_number(JsonSyntaxCheck& check, std::uint64_t last);

}  // namespace json_syntax_detail

}  // namespace kinview
