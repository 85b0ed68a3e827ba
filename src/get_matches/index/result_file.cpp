/*
 * Appends bytes to a file through a descriptor held in ResultFile: open first, then write any
 * number of times, then close; open and write failures throw.
 */
#include "get_matches/index/result_file.hpp"

#include <fcntl.h>

#include <cerrno>

#include "get_matches/common/failure.hpp"

namespace kinview {

void open_result_file(ResultFile& file, const std::string& path) {
    file.descriptor.number = open_file(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (file.descriptor.number < 0) {
        fail("Unable to open the result file", describe_os_error(errno));
    }
}

void write_to_result_file(ResultFile& file, std::string_view bytes) {
    const WriteOutcome outcome = write_all(file.descriptor.number, bytes);
    if (outcome.complete) return;
    // An error number of 0 means that no system call failed yet bytes were left over, so a fixed
    // text stands in for the system error.
    fail("Unable to write data to the file", outcome.error_number != 0
                                                 ? describe_os_error(outcome.error_number)
                                                 : std::string("failed to write whole buffer"));
}

void close_result_file(ResultFile& file) {
    file.descriptor.close();
}

}  // namespace kinview
