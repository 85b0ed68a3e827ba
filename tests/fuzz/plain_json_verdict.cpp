// A JSON acceptor written from the grammar alone: recursive descent (its depth is bounded by
// the nesting limit), no vector scans, no in-place decoding. The first fault in text order
// decides the verdict.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/reference_model.hpp"

namespace kinview::fuzz {

namespace {

constexpr int depth_limit = 127;

struct Acceptor {
    std::string_view text;
    std::size_t at = 0;
    JsonVerdict fault = JsonVerdict::accepted;
    PlainJsonFault exact;

    bool reject(JsonVerdict why) {
        fault = why;
        return false;
    }
    // A fault whose description and place the model knows; `offset` at the end for an early end.
    bool reject_at(JsonVerdict why, std::string_view description, std::size_t offset) {
        exact = {description, offset};
        return reject(why);
    }
    bool more() const { return at < text.size(); }
    char next() const { return text[at]; }
    void skip_whitespace() {
        while (more() && (next() == ' ' || next() == '\t' || next() == '\n' || next() == '\r'))
            ++at;
    }
    bool take(char c) {
        if (!more() || next() != c) return false;
        ++at;
        return true;
    }
    bool digits() {
        const std::size_t start = at;
        while (more() && next() >= '0' && next() <= '9')
            ++at;
        return at > start;
    }

    // Four hex digits after a 'u'. With fewer than four bytes left the string cannot close
    // inside the input, whatever those bytes are.
    bool hex_unit(unsigned& unit) {
        if (at + 4 > text.size()) {
            return reject_at(JsonVerdict::syntax, "EOF while parsing a string", text.size());
        }
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at];
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return reject_at(JsonVerdict::syntax, "invalid escape", at);
            }
            ++at;
        }
        return true;
    }

    // The byte `c` that must follow a leading surrogate's escape.
    bool take_after_leading_surrogate(char c) {
        if (!more()) return reject_at(JsonVerdict::syntax, "EOF while parsing a string", at);
        if (!take(c)) return reject_at(JsonVerdict::syntax, "unexpected end of hex escape", at);
        return true;
    }

    bool string() {
        if (!take('"')) return reject(JsonVerdict::syntax);
        for (;;) {
            if (!more()) return reject(JsonVerdict::syntax);
            const auto c = static_cast<unsigned char>(text[at++]);
            if (c == '"') return true;
            if (c < 0x20) return reject(JsonVerdict::syntax);
            if (c != '\\') continue;
            if (!more()) return reject(JsonVerdict::syntax);
            const char escape = text[at++];
            if (std::string_view("\"\\/bfnrt").find(escape) != std::string_view::npos) continue;
            if (escape != 'u') return reject(JsonVerdict::syntax);
            unsigned unit = 0;
            if (!hex_unit(unit)) return false;
            constexpr std::string_view lone = "lone leading surrogate in hex escape";
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return reject_at(JsonVerdict::syntax, lone, at - 1);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A leading surrogate stands only before an escaped trailing one.
                unsigned trailing = 0;
                if (!take_after_leading_surrogate('\\') || !take_after_leading_surrogate('u') ||
                    !hex_unit(trailing)) {
                    return false;
                }
                if (trailing < 0xDC00 || trailing > 0xDFFF) {
                    return reject_at(JsonVerdict::syntax, lone, at - 1);
                }
            }
        }
    }

    bool number() {
        const std::size_t start = at;
        take('-');
        if (take('0')) {
            // no more digits may follow a leading zero; the caller sees them as trailing text
        } else if (!digits()) {
            return reject(JsonVerdict::syntax);
        }
        if (take('.') && !digits()) return reject(JsonVerdict::syntax);
        const std::string_view significand = text.substr(start, at - start);
        if (take('e') || take('E')) {
            const bool negative = more() && next() == '-';
            if (!take('+')) take('-');
            const std::size_t first_digit = at;
            if (!digits()) return reject(JsonVerdict::syntax);
            // The exponent is a signed 32-bit count: on a significand that is not zero, a
            // positive one is out of range at the digit with which it passes 2147483647.
            const bool zero = significand.find_first_of("123456789") == std::string_view::npos;
            std::int64_t exponent = 0;
            for (std::size_t i = first_digit; !negative && !zero && i < at; ++i) {
                exponent = exponent * 10 + (text[i] - '0');
                if (exponent > 2147483647) {
                    return reject_at(JsonVerdict::number_out_of_range, "number out of range", i);
                }
            }
        }
        const std::string literal(text.substr(start, at - start));
        errno = 0;
        const double value = std::strtod(literal.c_str(), nullptr);
        if (std::isinf(value)) return reject(JsonVerdict::number_out_of_range);
        return true;
    }

    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return reject(JsonVerdict::syntax);
        at += word.size();
        return true;
    }

    // `depth`: containers already open around this value.
    bool value(int depth) {
        skip_whitespace();
        if (!more()) return reject(JsonVerdict::syntax);
        switch (next()) {
            case '{':
                if (depth == depth_limit) return reject(JsonVerdict::too_deep);
                ++at;
                skip_whitespace();
                if (take('}')) return true;
                for (;;) {
                    skip_whitespace();
                    if (!string()) return false;
                    skip_whitespace();
                    if (!take(':')) return reject(JsonVerdict::syntax);
                    if (!value(depth + 1)) return false;
                    skip_whitespace();
                    if (take('}')) return true;
                    if (!take(',')) return reject(JsonVerdict::syntax);
                }
            case '[':
                if (depth == depth_limit) return reject(JsonVerdict::too_deep);
                ++at;
                skip_whitespace();
                if (take(']')) return true;
                for (;;) {
                    if (!value(depth + 1)) return false;
                    skip_whitespace();
                    if (take(']')) return true;
                    if (!take(',')) return reject(JsonVerdict::syntax);
                }
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }
};

}  // namespace

PlainJsonResult plain_json_verdict(std::string_view text) {
    Acceptor acceptor{text, 0, JsonVerdict::accepted, {}};
    if (!acceptor.value(0)) return {acceptor.fault, acceptor.exact};
    acceptor.skip_whitespace();
    return {acceptor.more() ? JsonVerdict::syntax : JsonVerdict::accepted, {}};
}

}  // namespace kinview::fuzz
