// Texts as the core's readers find them: in a buffer with the padding that vector code may
// read past the end, or built from code points.
#pragma once

#include <string>
#include <vector>

namespace kinview::test_support {

// A text in a buffer followed by zero padding, as the window holds it.
std::vector<char> padded(const std::string& text);

// Appends the UTF-8 bytes of the code point `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace kinview::test_support
