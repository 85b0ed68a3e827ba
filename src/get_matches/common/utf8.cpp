/*
 * Checks UTF-8 sequence by sequence and turns well-formed text into code points. check_utf8
 * alternates between ascii_prefix, which jumps over ASCII runs, and a branch that settles a
 * sequence's length and its second byte's range from the lead before testing the bytes that
 * follow. describe_utf8_error puts a failed result into words. decode_code_points tests nothing
 * itself, so its text must be known to be well-formed.
 */
#include "get_matches/common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kinview {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Copies the bytes, since p need not be aligned for a 64-bit read.
std::uint64_t load_word(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Length of the ASCII run at the start of [p, end), scanning 32 bytes per step.
std::size_t ascii_prefix(const unsigned char* p, const unsigned char* end) {
    const unsigned char* start = p;
    while (end - p >= 32) {
        // A high bit in any of the 32 bytes survives the OR, so one test covers all four words;
        // the loops below then find where the run ends.
        std::uint64_t any = load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24);
        if ((any & high_bits) != 0) break;
        p += 32;
    }
    while (end - p >= 8 && (load_word(p) & high_bits) == 0)
        p += 8;
    while (p < end && *p < 0x80)
        ++p;
    return static_cast<std::size_t>(p - start);
}

}  // namespace

bool is_ascii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return ascii_prefix(p, p + text.size()) == text.size();
}

Utf8Check check_utf8(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const unsigned char* p = begin;
    bool ascii = true;
    while (p < end) {
        if (*p < 0x80) {
            p += ascii_prefix(p, end);
            continue;
        }
        // The second byte's range depends on the first; the rest are plain continuations.
        ascii = false;
        const unsigned char lead = *p;
        std::size_t length;
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
            if (lead == 0xED) second_high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_low = 0x90;   // no overlong forms
            if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
        } else {
            // Reached by 80..C1 and F5..FF: stray continuations, leads that could only start
            // overlong forms, and leads of values above U+10FFFF.
            return {false, static_cast<std::size_t>(p - begin), 1, false};
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (p + i == end) return {false, static_cast<std::size_t>(p - begin), 0, false};
            const unsigned char low = i == 1 ? second_low : 0x80;
            const unsigned char high = i == 1 ? second_high : 0xBF;
            if (p[i] < low || p[i] > high) {
                // The i bytes before the misfit are the invalid sequence, the misfit itself not
                // counted: E2 82 41 gives length 2, and E0 80 gives 1, as 80 is below A0.
                return {false, static_cast<std::size_t>(p - begin), i, false};
            }
        }
        p += length;
    }
    return {true, text.size(), 0, ascii};
}

std::string describe_utf8_error(const Utf8Check& check) {
    std::string out = std::to_string(check.valid_up_to) + " valid bytes, then ";
    if (check.error_length == 0) return out + "an incomplete sequence";
    out += "an invalid sequence of " + std::to_string(check.error_length) + " byte";
    if (check.error_length != 1) out += 's';
    return out;
}

void decode_code_points(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c < 0xE0) {
            // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Nothing checks that p[1] exists, so a
            // sequence cut off at the end would be read past the text.
            c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c < 0xF0) {
            c = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            c = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            p += 4;
        }
        out.push_back(c);
    }
}

}  // namespace kinview
