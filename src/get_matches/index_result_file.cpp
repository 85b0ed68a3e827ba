/*
 * Appends bytes to a file through a descriptor held in ResultFile: opening stores it, writing
 * loops until all bytes are out, and closing, which the destructor also does, resets it.
 */
#include "get_matches/index_result_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "get_matches/failure.hpp"

namespace kinview {

ResultFile::~ResultFile() {
    close_result_file(*this);
}

void open_result_file(ResultFile& file, const std::string& path) {
    int descriptor;
    do {
        // O_APPEND puts each write at the file's current end, so existing content stays.
        descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) fail("Unable to open the result file", describe_os_error(errno));
    file.descriptor = descriptor;
}

void write_to_result_file(ResultFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Unable to write data to the file", describe_os_error(errno));
        }
        if (written == 0) fail("Unable to write data to the file", "failed to write whole buffer");
        // A write may be short: after 3 of 10 bytes, the loop continues with the other 7.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void close_result_file(ResultFile& file) {
    // Closing resets the descriptor to -1, so the destructor does nothing after an explicit close.
    if (file.descriptor < 0) return;
    // Linux releases the descriptor even when close reports an error, so it is not retried.
    ::close(file.descriptor);
    file.descriptor = -1;
}

}  // namespace kinview
