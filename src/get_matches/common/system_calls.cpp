/*
 * Opens, writes to and closes raw descriptors, repeating interrupted opens and writes and handing
 * failures back to the caller as values.
 */
#include "get_matches/common/system_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kinview {

FileDescriptor::~FileDescriptor() {
    close();
}

void FileDescriptor::close() {
    if (number < 0) return;
    ::close(number);
    // Makes a second close, such as the destructor's after an explicit one, do nothing instead of
    // closing a number the system may have reused.
    number = -1;
}

int open_file(const char* path, int flags, mode_t mode) {
    int descriptor;
    do {
        descriptor = ::open(path, flags | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

WriteOutcome write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return {false, errno};
        }
        if (written == 0) return {false, 0};
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace kinview
