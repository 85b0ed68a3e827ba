// UTF-8 well-formedness (RFC 3629) and code point decoding.
//
// Contract: check_utf8 accepts exactly the well-formed sequences: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF. Pure ASCII runs take a fast path that
// tests 32 bytes at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kinview {

struct Utf8Check {
    bool valid = true;
    std::size_t valid_up_to = 0;   // bytes before the first fault (the whole size when valid)
    std::size_t error_length = 0;  // 1..3 bytes of the invalid sequence; 0 when the text ends
                                   // inside a sequence that was well-formed so far
    bool ascii = true;             // no byte above 0x7F was met
};

Utf8Check check_utf8(std::string_view text);

bool is_ascii(std::string_view text);

// "<N> valid bytes, then an invalid sequence of <K> byte(s)" or
// "<N> valid bytes, then an incomplete sequence"; meant for a failed check.
std::string describe_utf8_error(const Utf8Check& check);

// Length of the well-formed UTF-8 sequence that starts with `lead`.
inline std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Decodes well-formed UTF-8 into code points, replacing the contents of `out`.
void decode_code_points(std::string_view text, std::vector<char32_t>& out);

}  // namespace kinview
