/*
 * Throws the Failure that ends an operation and words its report. The report joins only message
 * and detail, so an error number shows there through the text describe_os_error makes.
 */
#include "get_matches/common/failure.hpp"

#include <cstring>
#include <string>

namespace kinview {

std::string failure_report(const Failure& failure) {
    if (failure.detail.empty()) return failure.message;
    return failure.message + ": " + failure.detail;
}

void fail(std::string message, std::string detail) {
    throw Failure{std::move(message), std::move(detail)};
}

void fail_on_os_error(std::string message, int error_number) {
    throw Failure{.message = std::move(message),
                  .detail = describe_os_error(error_number),
                  .error_number = error_number};
}

void fail_at(std::string message, std::string detail, std::uint64_t line, std::uint64_t column) {
    throw Failure{
        .message = std::move(message), .detail = std::move(detail), .line = line, .column = column};
}

std::string describe_os_error(int error_number) {
    // strerror_r (GNU form) and strerrorname_np are thread-safe; the library may be called
    // from several threads at once.
    char buffer[256];
    // The GNU form may return a fixed string and leave the buffer untouched, so only the returned
    // pointer is read.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    const char* name = strerrorname_np(error_number);
    std::string out = text;
    out += " (os error ";
    out += std::to_string(error_number);
    // A number the system does not know has no name; the text then ends after the number, as in
    // "(os error 9999)".
    if (name != nullptr) {
        out += ", ";
        out += name;
    }
    out += ')';
    return out;
}

}  // namespace kinview
