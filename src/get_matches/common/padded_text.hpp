// A text in memory that vector code may read past its end (padding.hpp).
//
// Contract: `view()` is the text, and `text_padding` zero bytes follow it. The room is large
// memory (large_memory.hpp): a long text takes huge pages, and making room clears nothing but
// the padding, since each byte of the text is written before it is read: a hash of many
// megabytes costs one write of it, not a clearing first.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/padding.hpp"

namespace kinview {

struct PaddedText {
    std::vector<char, LargeAllocator<char>> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
    // Inline, since the member pass copies short texts here as it reads.
    void assign(std::string_view text) {
        char* const room = make_room(text.size());
        if (!text.empty()) std::memcpy(room, text.data(), text.size());
        set_size(text.size());
    }
    // Room for `length` bytes and the padding, its contents unspecified (what it held is lost):
    // the caller writes the text there and then calls set_size.
    char* make_room(std::size_t length) {
        if (bytes.size() < length + text_padding) grow(length);
        return bytes.data();
    }
    // The text is the room's first `length` bytes (within it); zeroes the padding after them.
    void set_size(std::size_t length) {
        std::memset(bytes.data() + length, 0, text_padding);
        size = length;
    }
    // make_room's growth, out of line.
    void grow(std::size_t length);
};

}  // namespace kinview
