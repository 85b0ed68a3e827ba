#include "get_matches/common/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/file_identity.hpp"
#include "get_matches/common/system_calls.hpp"

namespace kinview {

namespace {

// Room for `size` bytes of text and the padding. Left uninitialised: read() fills it, and the
// padding is zeroed once the size is known.
std::unique_ptr<char, TextRelease> allocate_text(std::size_t size) {
    const std::size_t capacity = size + text_padding;
    return {static_cast<char*>(allocate_large(capacity)), TextRelease{capacity}};
}

// A file rewritten while it is read would give a text that no version of it ever held; each
// change seen starts the read again, until a few have failed.
constexpr int read_attempts = 4;

// From the descriptor's offset to end of file, in as many reads as it takes. `size_hint` is
// the size the file reported (0: none).
TextBuffer read_to_end(int file, std::uint64_t size_hint) {
    // The size is only a hint: pipes or special files report none.
    std::size_t capacity = static_cast<std::size_t>(size_hint);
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
        ssize_t got = ::read(file, buffer.bytes.get() + buffer.size, capacity - buffer.size);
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

    struct stat before {};
    if (!file_version(file.number, before) || !S_ISREG(before.st_mode)) {
        return read_to_end(file.number, 0);  // read once, as it comes
    }
    for (int attempt = 1;; ++attempt) {
        TextBuffer text = read_to_end(file.number, static_cast<std::uint64_t>(before.st_size));
        struct stat after {};
        if (::fstat(file.number, &after) != 0) {
            fail_on_os_error("Unable to read the file content", errno);
        }
        if (same_file_version(before, after)) return text;
        if (attempt == read_attempts) {
            fail("Unable to read the file content", "the file changed while it was read");
        }
        if (!file_version(file.number, before)) {
            fail_on_os_error("Unable to read the file content", errno);
        }
    }
}

}  // namespace kinview
