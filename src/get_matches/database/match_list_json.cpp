#include "get_matches/database/match_list_json.hpp"

#include <charconv>

namespace kinview {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 0xF];
        }
    }
    out.append(text, run_start, text.size() - run_start);
    out += '"';
}

void append_match_record(std::string& out, std::string_view ord_id, std::uint64_t match_sum) {
    out += "{\"ord_id\":";
    append_json_string(out, ord_id);
    out += ",\"match_sum\":";
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, match_sum);
    out.append(digits, written.ptr);
    out += '}';
}

std::string encode_match_list(std::span<const MatchItem> matches) {
    std::string out = "[";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i != 0) out += ',';
        append_match_record(out, matches[i].ord_id, matches[i].match_sum);
    }
    out += ']';
    return out;
}

}  // namespace kinview
