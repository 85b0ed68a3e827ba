/*
 * Decodes UTF-8 by hand, counts the positions at which two decoded texts agree, and writes match
 * lists as JSON text. The count decodes both texts in full before comparing, so a truncated
 * sequence in either one fails the check even past the shorter text's end. The functions share no
 * state and can be called in any order.
 */
#include "fuzz/reference_model.hpp"

#include <algorithm>
#include <string>

#include "fuzz/fuzz_checks.hpp"

namespace kinview::fuzz {

std::vector<char32_t> plain_code_points(std::string_view text) {
    std::vector<char32_t> code_points;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t value = lead;
        // Tested from the highest lead down, so a lower bound is enough for each length. A stray
        // continuation byte such as 0x80 would pass as a one-byte value, so the text must already
        // be well-formed.
        if (lead >= 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            value = lead & 0x1F;
        }
        // Must come before the loop below, which reads up to text[i + length - 1].
        require(i + length <= text.size(), "the model was given a truncated sequence");
        for (std::size_t k = 1; k < length; ++k) {
            // Each continuation byte adds six low bits: C3 A9 starts as 0x03 and becomes 0x03 << 6
            // | 0x29 = 0xE9.
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        code_points.push_back(value);
        i += length;
    }
    return code_points;
}

std::uint64_t plain_matching_positions(std::string_view reference, std::string_view candidate) {
    const std::vector<char32_t> left = plain_code_points(reference);
    const std::vector<char32_t> right = plain_code_points(candidate);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (left[i] == right[i]) ++count;
    }
    return count;
}

namespace {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Unsigned, because where char is signed, bytes from 0x80 up would be negative and pass
        // the control-character test below.
        const auto byte = static_cast<unsigned char>(c);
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
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

// Records keep the list's order, without whitespace; an empty list gives "[]".
std::string plain_match_list_json(const std::vector<std::pair<std::string, std::uint64_t>>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        out += "{\"ord_id\":";
        append_string(out, list[i].first);
        out += ",\"match_sum\":";
        out += std::to_string(list[i].second);
        out += '}';
    }
    return out + "]";
}

}  // namespace kinview::fuzz
