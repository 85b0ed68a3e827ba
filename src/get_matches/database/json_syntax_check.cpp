/*
 * Holds the parts of the streaming check that do not depend on the vector width: choosing the
 * kernel, placing errors, judging a number's range and giving the verdict at the end of the text.
 * All state travels in JsonSyntaxCheck. The kernel calls back into error_at and end_number, and
 * into add_long_number_byte once a literal reaches its size limit. finish_json_syntax must follow
 * the last piece, since only it can close a number that ends the text or notice an open container.
 */
#include "get_matches/database/json_syntax_check.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace kinview {

namespace json_syntax_detail {

JsonError error_at(const JsonSyntaxCheck& check, std::uint64_t at, char byte,
                   std::string_view description) {
    // A line feed is placed at column 0 of the line it starts, other bytes at a column counted
    // from 1: line_start 10 and offset 14 give column 5.
    if (byte == '\n') return JsonError{description, check.line + 1, 0};
    return JsonError{description, check.line, at - check.line_start + 1};
}

void add_long_number_byte(JsonSyntaxCheck& check, char byte) {
    JsonSyntaxCheck::LongNumber& n = check.long_number;
    if (!n.active) {
        n = {};
        // Set before the replay below, or each replayed byte would start over here. The new byte
        // itself is handled after the replay.
        n.active = true;
        const std::string kept_text = std::move(check.number_text);
        check.number_text.clear();
        for (char c : kept_text) {
            add_long_number_byte(check, c);
        }
    }
    // Past 800 significant digits the rounding of a double is decided (its halfway points
    // have fewer), but for whether anything follows.
    constexpr std::size_t kept_digits = 800;
    // Small enough that ten times it plus a digit still fits in 64 bits.
    constexpr std::int64_t saturated = std::int64_t{1} << 50;
    const bool digit = byte >= '0' && byte <= '9';
    if (n.in_exponent) {
        if (byte == '-') n.exponent_negative = true;
        if (!digit) return;
        n.exponent = std::min(saturated, n.exponent * 10 + (byte - '0'));
        // Stops growing at seven digits: 12345678 is counted as 1234567.
        if (n.exponent_counted < 1000000)
            n.exponent_counted = n.exponent_counted * 10 + (byte - '0');
    } else if (byte == '-') {
        n.negative = true;
    } else if (byte == '.') {
        n.point_at = n.digits;
    } else if (byte == 'e' || byte == 'E') {
        n.in_exponent = true;
    } else if (digit) {
        // Leading zeros are not kept but still count in `digits`, which the scale relies on.
        if (n.first_significant < 0 && byte != '0') n.first_significant = n.digits;
        if (n.first_significant >= 0) {
            if (n.kept.size() < kept_digits) {
                n.kept.push_back(byte);
            } else if (byte != '0') {
                n.sticky = true;
            }
        }
        ++n.digits;
    }
}

namespace {

// convert_number's verdict on a long number: the double it rounds to is that of a literal
// with the same leading digits, a last one standing for those dropped, and the same scale;
// and where that is out of range, the same test of the decimal exponent.
bool long_number_in_range(const JsonSyntaxCheck::LongNumber& n) {
    if (n.first_significant < 0) return true;  // zero
    const std::int64_t integer_digits = n.point_at < 0 ? n.digits : n.point_at;
    const std::int64_t exponent = n.exponent_negative ? -n.exponent : n.exponent;
    // The power of ten for a literal written as 0.kept. For 0.0012 the point is at 1 and the first
    // significant digit at index 3, so the scale is -2: 0.12e-2.
    const std::int64_t scale = integer_digits - n.first_significant + exponent;
    std::string literal = n.negative ? "-0." : "0.";
    literal += n.kept;
    if (n.sticky) literal += '1';
    literal += 'e';
    literal += std::to_string(
        std::clamp<std::int64_t>(scale, -(std::int64_t{1} << 40), std::int64_t{1} << 40));
    double value = 0;
    if (std::from_chars(literal.data(), literal.data() + literal.size(), value).ec == std::errc{}) {
        return true;
    }
    // from_chars reports values too large and too small alike. The exponent of the first
    // significant digit tells them apart: 1e-400 gives -400 and passes, 1e400 gives 400 and fails.
    const std::int64_t counted = n.exponent_negative ? -n.exponent_counted : n.exponent_counted;
    return integer_digits - 1 - n.first_significant + counted <= 0;
}

}  // namespace

bool end_number(JsonSyntaxCheck& check, std::uint64_t last) {
    if (check.long_number.active) {
        check.long_number.active = false;
        if (long_number_in_range(check.long_number)) return true;
        // the last byte of a number is a digit
        check.error = error_at(check, last, '0', "number out of range");
        return false;
    }
    const std::string& text = check.number_text;
    JsonNumber number;
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    // Only the success of the conversion matters; the value is dropped.
    if (json_detail::convert_number(text.data(), text.data() + text.size(), integral, number)) {
        return true;
    }
    check.error = error_at(check, last, text.back(), "number out of range");
    return false;
}

}  // namespace json_syntax_detail

void feed_json_syntax(VectorLevel level, JsonSyntaxCheck& check, const char* data,
                      std::size_t size) {
    if (level >= VectorLevel::avx2) {
        json_syntax_detail::feed_avx2(check, data, size);
    } else {
        json_syntax_detail::feed_portable(check, data, size);
    }
}

void finish_json_syntax(JsonSyntaxCheck& check) {
    using State = JsonSyntaxCheck::State;
    auto at_end = [&](std::string_view description) {
        // No byte stands at the end, so the column is that of the last one: "[1" gives 2, and a
        // text ending in a line feed gives 0.
        check.error = JsonError{description, check.line, check.offset - check.line_start};
        check.state = State::failed;
    };
    switch (check.state) {
        case State::failed:
            return;
        case State::value:
        case State::array_comma:
        case State::object_comma:
        case State::literal:
            return at_end("EOF while parsing a value");
        case State::object_first:
        case State::after_key:
            return at_end("EOF while parsing an object");
        case State::array_first:
            return at_end("EOF while parsing a list");
        case State::string:
            if (check.escape == JsonSyntaxCheck::Escape::hex ||
                check.escape == JsonSyntaxCheck::Escape::low_hex) {
                // The reader leaves a short escape's digits unread, line feeds and all.
                for (std::uint8_t i = 0; i < check.hex_count; ++i) {
                    if (check.hex[i] == '\n') {
                        ++check.line;
                        // The held bytes begin at offset - hex_count. With offset 10, three held
                        // and a line feed at i = 1, the new line starts at 9.
                        check.line_start = check.offset - check.hex_count + i + 1;
                    }
                }
            }
            return at_end("EOF while parsing a string");
        case State::number:
            // These steps still need a digit; in the others the number may end here.
            switch (check.number_step) {
                case JsonSyntaxCheck::NumberStep::after_minus:
                case JsonSyntaxCheck::NumberStep::after_point:
                case JsonSyntaxCheck::NumberStep::after_e:
                case JsonSyntaxCheck::NumberStep::after_sign:
                    return at_end("EOF while parsing a value");
                default:
                    break;
            }
            if (!json_syntax_detail::end_number(check, check.offset - 1)) {
                check.state = State::failed;
                return;
            }
            // A complete number is a value like any other, so the nesting check below still
            // applies: "12" passes, "[12" does not.
            check.state = State::after_value;
            [[fallthrough]];
        case State::after_value:
            if (check.depth == 0) return;
            // Reads the innermost container's bit: depth 65 is bit 0 of the second word.
            return at_end((check.containers[(check.depth - 1) >> 6] >> ((check.depth - 1) & 63)) & 1
                              ? "EOF while parsing an object"
                              : "EOF while parsing a list");
    }
}

}  // namespace kinview
