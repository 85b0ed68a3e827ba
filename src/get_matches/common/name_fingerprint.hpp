// The fingerprint of a name (an ord ID): a 32-bit mix of its bytes, the one every path uses to
// find repeated names and to filter them.
//
// Equal names have equal fingerprints, so names are compared only where fingerprints agree.
// One multiply for the short names of most databases; the top bits, which bitmaps and tables
// keep, depend on every input bit. Names lie in padded memory, as every view into a
// TextBuffer or a stream's window does, so whole 8-byte words are loaded with no byte-wise
// tail loop and no copy.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "get_matches/common/padding.hpp"

namespace kinview {

static_assert(text_padding >= 8, "name fingerprints load whole 8-byte words");
[[gnu::always_inline]] inline std::uint32_t name_fingerprint(std::string_view name) {
    const char* const p = name.data();
    const std::size_t size = name.size();
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (size < 8) {
        word &= (std::uint64_t{1} << (8 * size)) - 1;
    } else {
        // The words after the first, the last one ending at the name's end.
        for (std::size_t at = 8; at < size; at += 8) {
            std::uint64_t next;
            std::memcpy(&next, p + std::min(at, size - 8), 8);
            word = (std::rotl(word, 29) ^ next) * 0xBF58476D1CE4E5B9ULL;
        }
    }
    return static_cast<std::uint32_t>(((word ^ size) * 0x9E3779B97F4A7C15ULL) >> 32);
}

}  // namespace kinview
