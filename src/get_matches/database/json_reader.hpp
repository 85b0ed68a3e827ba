// The JSON reader: exactly one RFC 8259 value, read in place.
//
// Contract:
// - The input must already be valid UTF-8 and be followed by at least 16 readable padding
//   bytes (TextBuffer has them); string scans look 16 bytes ahead.
// - Strings are decoded in place: an escaped string is rewritten over its own bytes, which a
//   decoding never lengthens, and the sink receives views into the buffer.
// - Containers nest at most 127 deep, the top-level one counting as the first. The reader
//   keeps its own small stack, so no input, however deep, can overflow the call stack.
// - Errors carry a fixed description and the line and column of the byte at which the reader
//   noticed the fault (columns in bytes; at an early end, the length of the last line; a line
//   feed that is itself the fault moves to the next line, column 0).
//
// The sink is any type with these members, called in document order:
//   begin_object() end_object() begin_array() end_array()
//   key(std::string_view) string_value(std::string_view) number(const JsonNumber&)
//   boolean(bool) null()
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "get_matches/common/padding.hpp"

#include <string>

namespace kinview {

// Where and why the reader rejected its input.
struct JsonError {
    std::string_view description;  // one of the reader's fixed descriptions
    std::uint64_t line = 1;        // from 1; only line feeds end a line
    std::uint64_t column = 0;      // bytes from 1; at an early end, the length of the last line
};

// "<description> at line <L> column <C>"
std::string describe_json_error(const JsonError& error);

struct JsonNumber {
    enum class Form { unsigned_integer, signed_integer, floating };
    Form form = Form::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double floating_value = 0;
};

inline constexpr int json_depth_limit = 127;

namespace json_detail {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first '"', '\\' or control byte at or after p (16 bytes per step). The sign bits of
// every block looked at are OR-ed into `high_bytes`, so that a caller learns for free whether
// any byte above 0x7F went by (blocks may reach past the string; that only errs on the side
// of "maybe not ASCII").
static_assert(text_padding >= 16, "string scans look 16 bytes ahead");
inline const char* find_string_special(const char* p, unsigned& high_bytes) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    for (;;) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
        // unsigned byte <= 0x1F  <=>  min(byte, 0x1F) == byte
        special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk));
        high_bytes |= static_cast<unsigned>(_mm_movemask_epi8(chunk));
        int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
}

// The rest of a string from its first special byte `q` (a backslash, a control byte or the
// end of the text), decoded over itself.
struct EscapedString {
    const char* fault = nullptr;  // where the reader noticed an error, or null
    std::string_view description;
    char* written_end = nullptr;   // end of the decoded text
    char* after_quote = nullptr;   // just past the closing quote
    unsigned high_bytes = 0;       // as find_string_special reports it
    const char* unread = nullptr;  // a fault at the end: where the bytes left unread begin
};
EscapedString decode_escaped_string(char* q, char* end);

inline bool has_nonzero_digit(const char* begin, const char* end) {
    for (; begin < end; ++begin) {
        if (*begin >= '1' && *begin <= '9') return true;
    }
    return false;
}

// Converts a number literal that the grammar already accepted. False when its magnitude lies
// beyond a double.
bool convert_number(const char* begin, const char* end, bool integral, JsonNumber& out);

}  // namespace json_detail

// `strings_ascii` ends false when a byte above 0x7F may have stood inside a string, raw or
// decoded from an escape. Outside strings such a byte is a syntax error anyway, so a
// successful read with `strings_ascii` still true saw an ASCII text whose strings all decode
// to ASCII.
template <class Sink>
std::optional<JsonError> read_json(char* text, std::size_t size, Sink& sink, bool& strings_ascii) {
    using namespace json_detail;
    char* p = text;
    char* const end = text + size;
    std::uint64_t line = 1;
    const char* line_start = text;
    char containers[json_depth_limit];  // '{' or '['
    int depth = 0;
    unsigned high_bytes = 0;
    struct ReportAscii {  // on every way out
        unsigned& high_bytes;
        bool& strings_ascii;
        ~ReportAscii() { strings_ascii = high_bytes == 0; }
    } report_ascii{high_bytes, strings_ascii};

    auto error_at = [&](const char* where, std::string_view description) {
        if (where >= end) {
            return JsonError{description, line, static_cast<std::uint64_t>(end - line_start)};
        }
        if (*where == '\n') return JsonError{description, line + 1, 0};
        return JsonError{description, line, static_cast<std::uint64_t>(where - line_start + 1)};
    };
    auto skip_whitespace = [&] {
        while (p < end) {
            char c = *p;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++p;
            } else if (c == '\n') {
                ++p;
                ++line;
                line_start = p;
            } else {
                break;
            }
        }
    };
    // Reads the string whose opening quote is at p; on success p is past the closing quote.
    // Strings without escapes are the common case and stay inline; the rest is decoded by
    // decode_escaped_string.
    auto read_string = [&](std::string_view& out) -> std::optional<JsonError> {
        char* const start = p + 1;
        char* q = const_cast<char*>(find_string_special(start, high_bytes));
        if (*q == '"' && q < end) [[likely]] {
            out = std::string_view(start, static_cast<std::size_t>(q - start));
            p = q + 1;
            return std::nullopt;
        }
        const EscapedString decoded = decode_escaped_string(q, end);
        high_bytes |= decoded.high_bytes;
        if (decoded.fault != nullptr) {
            // Undecoded bytes before the end may hold line feeds that no rule looked at.
            for (const char* c = decoded.unread; c != nullptr && c < end; ++c) {
                if (*c == '\n') {
                    ++line;
                    line_start = c + 1;
                }
            }
            return error_at(decoded.fault, decoded.description);
        }
        out = std::string_view(start, static_cast<std::size_t>(decoded.written_end - start));
        p = decoded.after_quote;
        return std::nullopt;
    };
    auto read_number = [&]() -> std::optional<JsonError> {
        const char* start = p;
        bool integral = true;
        if (*p == '-') {
            ++p;
            if (p >= end) return error_at(end, "EOF while parsing a value");
        }
        if (*p == '0') {
            ++p;
            if (p < end && is_digit(*p)) return error_at(p, "invalid number");
        } else if (is_digit(*p)) {
            while (p < end && is_digit(*p))
                ++p;
        } else {
            return error_at(p, "invalid number");
        }
        if (p < end && *p == '.') {
            integral = false;
            ++p;
            if (p >= end) return error_at(end, "EOF while parsing a value");
            if (!is_digit(*p)) return error_at(p, "invalid number");
            while (p < end && is_digit(*p))
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            integral = false;
            const char* const significand_end = p;
            ++p;
            const bool negative_exponent = p < end && *p == '-';
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end) return error_at(end, "EOF while parsing a value");
            if (!is_digit(*p)) return error_at(p, "invalid number");
            // The exponent is counted in 32 bits: a positive one that passes 2147483647 on a
            // significand that is not zero is out of range at the digit that passes it. On a
            // zero significand, or below zero, the number is zero whatever follows.
            std::int64_t exponent = 0;
            bool counting = !negative_exponent;
            for (; p < end && is_digit(*p); ++p) {
                if (!counting) continue;
                exponent = exponent * 10 + (*p - '0');
                if (exponent > 2147483647) {
                    if (has_nonzero_digit(start, significand_end)) {
                        return error_at(p, "number out of range");
                    }
                    counting = false;
                }
            }
        }
        JsonNumber number;
        if (!convert_number(start, p, integral, number)) {
            return error_at(p - 1, "number out of range");
        }
        sink.number(number);
        return std::nullopt;
    };
    auto read_literal = [&](std::string_view word) -> std::optional<JsonError> {
        for (char expected : word) {
            if (p >= end) return error_at(end, "EOF while parsing a value");
            if (*p != expected) return error_at(p, "expected ident");
            ++p;
        }
        return std::nullopt;
    };

    std::string_view string;
value:
    skip_whitespace();
    if (p >= end) return error_at(end, "EOF while parsing a value");
    switch (*p) {
        case '{':
            if (depth == json_depth_limit) return error_at(p, "recursion limit exceeded");
            containers[depth++] = '{';
            sink.begin_object();
            ++p;
            skip_whitespace();
            if (p >= end) return error_at(end, "EOF while parsing an object");
            if (*p == '}') {
                ++p;
                --depth;
                sink.end_object();
                goto after_value;
            }
            if (*p != '"') return error_at(p, "key must be a string");
            goto object_key;
        case '[':
            if (depth == json_depth_limit) return error_at(p, "recursion limit exceeded");
            containers[depth++] = '[';
            sink.begin_array();
            ++p;
            skip_whitespace();
            if (p >= end) return error_at(end, "EOF while parsing a list");
            if (*p == ']') {
                ++p;
                --depth;
                sink.end_array();
                goto after_value;
            }
            goto value;
        case '"':
            if (auto e = read_string(string)) return e;
            sink.string_value(string);
            goto after_value;
        case 't':
            if (auto e = read_literal("true")) return e;
            sink.boolean(true);
            goto after_value;
        case 'f':
            if (auto e = read_literal("false")) return e;
            sink.boolean(false);
            goto after_value;
        case 'n':
            if (auto e = read_literal("null")) return e;
            sink.null();
            goto after_value;
        default:
            if (*p == '-' || is_digit(*p)) {
                if (auto e = read_number()) return e;
                goto after_value;
            }
            return error_at(p, "expected value");
    }

object_key:
    // p at the opening quote of a member name
    if (auto e = read_string(string)) return e;
    sink.key(string);
    skip_whitespace();
    if (p >= end) return error_at(end, "EOF while parsing an object");
    if (*p != ':') return error_at(p, "expected `:`");
    ++p;
    goto value;

after_value:
    if (depth == 0) {
        skip_whitespace();
        if (p < end) return error_at(p, "trailing characters");
        return std::nullopt;
    }
    skip_whitespace();
    if (containers[depth - 1] == '[') {
        if (p >= end) return error_at(end, "EOF while parsing a list");
        if (*p == ',') {
            ++p;
            skip_whitespace();
            if (p >= end) return error_at(end, "EOF while parsing a value");
            if (*p == ']') return error_at(p, "trailing comma");
            goto value;
        }
        if (*p == ']') {
            ++p;
            --depth;
            sink.end_array();
            goto after_value;
        }
        return error_at(p, "expected `,` or `]`");
    }
    if (p >= end) return error_at(end, "EOF while parsing an object");
    if (*p == ',') {
        ++p;
        skip_whitespace();
        if (p >= end) return error_at(end, "EOF while parsing a value");
        if (*p == '}') return error_at(p, "trailing comma");
        if (*p != '"') return error_at(p, "key must be a string");
        goto object_key;
    }
    if (*p == '}') {
        ++p;
        --depth;
        sink.end_object();
        goto after_value;
    }
    return error_at(p, "expected `,` or `}`");
}

template <class Sink>
std::optional<JsonError> read_json(char* text, std::size_t size, Sink& sink) {
    bool strings_ascii = true;
    return read_json(text, size, sink, strings_ascii);
}

}  // namespace kinview
