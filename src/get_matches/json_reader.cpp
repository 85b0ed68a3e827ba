#include "get_matches/json_reader.hpp"

namespace kinview::json_detail {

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
    // Four hex digits after the 'u' at q; q ends on the last digit.
    auto read_hex = [&](std::uint32_t& unit) -> const char* {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            ++q;
            if (q >= end) return end;
            const int digit = hex_value(*q);
            if (digit < 0) return q;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return nullptr;
    };
    auto hex_fault = [&](const char* where) {
        return fault(where, where >= end ? "EOF while parsing a string" : "invalid escape");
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
            if (low < 0xDC00 || low > 0xDFFF) return fault(q, "invalid unicode code point");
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

}  // namespace kinview::json_detail
