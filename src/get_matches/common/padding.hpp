// How far past a text's end vector code may read.
//
// Every text that a vector kernel scans lies in a buffer followed by `text_padding` zeroed,
// readable bytes: the JSON reader looks 16 bytes ahead, the scoring scan loads whole 32-byte
// blocks, the text member reader 64-byte blocks and the bytes after them, and ord-ID
// fingerprints load 8-byte words. Each of those places checks its own
// reach against this constant with a static_assert.
#pragma once

#include <cstddef>

namespace kinview {

inline constexpr std::size_t text_padding = 128;

}  // namespace kinview
