// Reading a whole file into memory.
//
// Contract: the file is opened read-only and read to end of file in as many reads as it
// takes, repeating reads that a signal interrupted. The buffer carries `text_padding` zeroed
// bytes after the content so that vector scans may read a little past the end.
//
// The text is always one that a version of the file held: a regular file whose identity,
// size or times differ after the read from before it (file_identity.hpp) is read again, a
// few times, and then reported as changed. A pipe or device is read once, as it comes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/padding.hpp"

namespace kinview {

struct TextRelease {
    std::size_t capacity = 0;  // bytes allocated, padding included
    void operator()(char* block) const noexcept { release_large(block, capacity); }
};

struct TextBuffer {
    std::unique_ptr<char, TextRelease> bytes;  // at least size + text_padding bytes
    std::size_t size = 0;

    std::string_view view() const { return {bytes.get(), size}; }
};

TextBuffer make_text_buffer(std::string_view text);

// Throws Failure "Unable to open the file" or "Unable to read the file content" (with the
// detail "the file changed while it was read" for a file that kept changing).
TextBuffer read_whole_file(const std::string& path);

}  // namespace kinview
