#include "get_matches/common/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/system_calls.hpp"

namespace kinview {

namespace {

// Room for `size` bytes of text and the padding. Left uninitialised: read() fills it, and the
// padding is zeroed once the size is known.
std::unique_ptr<char, TextRelease> allocate_text(std::size_t size) {
    const std::size_t capacity = size + text_padding;
    return {static_cast<char*>(allocate_large(capacity)), TextRelease{capacity}};
}

}  // namespace

TextBuffer make_text_buffer(std::string_view text) {
    TextBuffer buffer{allocate_text(text.size()), text.size()};
    if (!text.empty()) std::memcpy(buffer.bytes.get(), text.data(), text.size());
    std::memset(buffer.bytes.get() + text.size(), 0, text_padding);
    return buffer;
}

TextBuffer read_whole_file(const std::string& path) {
    FileDescriptor file(open_file(path.c_str(), O_RDONLY));
    if (file.number < 0) fail_on_os_error("Unable to open the file", errno);

    // The size is only a hint: the file may grow or shrink while it is read, and pipes or
    // special files report none.
    struct stat status {};
    std::size_t capacity = 0;
    if (::fstat(file.number, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        capacity = static_cast<std::size_t>(status.st_size);
    }
    capacity = capacity + 1 < 4096 ? 4096 : capacity + 1;  // +1 sees end of file in one read

    TextBuffer buffer{allocate_text(capacity), 0};
    for (;;) {
        if (buffer.size == capacity) {
            std::size_t grown = capacity * 2;
            auto bigger = allocate_text(grown);
            std::memcpy(bigger.get(), buffer.bytes.get(), buffer.size);
            buffer.bytes = std::move(bigger);
            capacity = grown;
        }
        ssize_t got = ::read(file.number, buffer.bytes.get() + buffer.size, capacity - buffer.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail_on_os_error("Unable to read the file content", errno);
        }
        if (got == 0) break;
        buffer.size += static_cast<std::size_t>(got);
    }
    std::memset(buffer.bytes.get() + buffer.size, 0, text_padding);
    return buffer;
}

}  // namespace kinview
