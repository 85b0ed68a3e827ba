#include "get_matches/database/json_reader.hpp"

#include <charconv>

namespace kinview {

std::string describe_json_error(const JsonError& error) {
    std::string out(error.description);
    out += " at line ";
    out += std::to_string(error.line);
    out += " column ";
    out += std::to_string(error.column);
    return out;
}

namespace json_detail {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char* write_utf8(char* out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        *out++ = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code_point >> 6));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code_point >> 12));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code_point >> 18));
        *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

}  // namespace

bool convert_number(const char* begin, const char* end, bool integral, JsonNumber& out) {
    const bool negative = *begin == '-';
    const char* digits = begin + (negative ? 1 : 0);
    if (integral) {
        std::uint64_t magnitude = 0;
        auto parsed = std::from_chars(digits, end, magnitude);
        if (parsed.ec == std::errc{} && parsed.ptr == end) {
            if (!negative) {
                out.form = JsonNumber::Form::unsigned_integer;
                out.unsigned_value = magnitude;
                return true;
            }
            // "-0" is no integer: only a double carries the sign of a zero.
            if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
                out.form = JsonNumber::Form::signed_integer;
                out.signed_value = static_cast<std::int64_t>(0 - magnitude);
                return true;
            }
        }
    }
    out.form = JsonNumber::Form::floating;
    if (std::from_chars(begin, end, out.floating_value).ec == std::errc{}) return true;
    // Out of range, which is an overflow (a failure) or an underflow (a zero). The sign of the
    // decimal exponent of the first significant digit tells them apart.
    std::int64_t point_at = -1;           // mantissa digits before the point, once seen
    std::int64_t first_significant = -1;  // index among the mantissa digits
    std::int64_t index = 0;
    const char* p = digits;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point_at = index;
            continue;
        }
        if (first_significant < 0 && *p != '0') first_significant = index;
        ++index;
    }
    const std::int64_t integer_digits = point_at < 0 ? index : point_at;
    std::int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool exponent_negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p < end; ++p) {
            if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (first_significant >= 0 && integer_digits - 1 - first_significant + exponent > 0) {
        return false;
    }
    out.floating_value = negative ? -0.0 : 0.0;
    return true;
}

EscapedString decode_escaped_string(char* q, char* end) {
    char* write = q;
    unsigned high_bytes = 0;
    // The decoded text is shorter than what it was decoded from; the bytes in between are
    // left over from the original and may hold pieces of a multi-byte character. Blanking
    // them keeps the whole buffer exactly as well-formed as the file was.
    auto blank_leftover = [&] { std::memset(write, ' ', static_cast<std::size_t>(q - write)); };
    auto fault = [&](const char* where, std::string_view description) {
        blank_leftover();
        EscapedString result;
        result.fault = where;
        result.description = description;
        return result;
    };
    // Four hex digits after the 'u' at q; q ends on the last digit. With fewer than four
    // bytes left the string cannot close inside the input, whatever those bytes are.
    auto read_hex = [&](std::uint32_t& unit) -> const char* {
        if (end - q - 1 < 4) return end;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            ++q;
            const int digit = hex_value(*q);
            if (digit < 0) return q;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return nullptr;
    };
    auto hex_fault = [&](const char* where) {
        if (where < end) return fault(where, "invalid escape");
        EscapedString result = fault(end, "EOF while parsing a string");
        result.unread = q + 1;  // the short escape's bytes, never looked at
        return result;
    };
    for (;;) {
        if (q >= end) return fault(end, "EOF while parsing a string");
        const char c = *q;
        if (c == '"') break;
        if (static_cast<unsigned char>(c) < 0x20) {
            return fault(q, "control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            // a run of plain bytes up to the next special one
            const char* next = find_string_special(q, high_bytes);
            if (next > end) next = end;
            const auto run = static_cast<std::size_t>(next - q);
            std::memmove(write, q, run);
            write += run;
            q += run;
            continue;
        }
        ++q;
        if (q >= end) return fault(end, "EOF while parsing a string");
        switch (*q) {
            case '"':
                *write++ = '"';
                ++q;
                continue;
            case '\\':
                *write++ = '\\';
                ++q;
                continue;
            case '/':
                *write++ = '/';
                ++q;
                continue;
            case 'b':
                *write++ = '\b';
                ++q;
                continue;
            case 'f':
                *write++ = '\f';
                ++q;
                continue;
            case 'n':
                *write++ = '\n';
                ++q;
                continue;
            case 'r':
                *write++ = '\r';
                ++q;
                continue;
            case 't':
                *write++ = '\t';
                ++q;
                continue;
            case 'u':
                break;
            default:
                return fault(q, "invalid escape");
        }
        std::uint32_t unit = 0;
        if (const char* bad = read_hex(unit)) return hex_fault(bad);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fault(q, "lone leading surrogate in hex escape");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // a high surrogate must be followed by the escape of a low one
            ++q;
            if (q >= end) return fault(end, "EOF while parsing a string");
            if (*q != '\\') return fault(q, "unexpected end of hex escape");
            ++q;
            if (q >= end) return fault(end, "EOF while parsing a string");
            if (*q != 'u') return fault(q, "unexpected end of hex escape");
            std::uint32_t low = 0;
            if (const char* bad = read_hex(low)) return hex_fault(bad);
            if (low < 0xDC00 || low > 0xDFFF) {
                return fault(q, "lone leading surrogate in hex escape");
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (unit >= 0x80) high_bytes = 1;  // an escape can decode to a non-ASCII character
        write = write_utf8(write, unit);
        ++q;
    }
    blank_leftover();
    EscapedString result;
    result.written_end = write;
    result.after_quote = q + 1;
    result.high_bytes = high_bytes;
    return result;
}

}  // namespace json_detail

}  // namespace kinview
