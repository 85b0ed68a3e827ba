// Failure reports: how the matching core stops.
//
// Every operation of the core that cannot finish throws a Failure. Its report is the fixed
// message, then ": " and the detail when the failing step has one. The deliverables catch it
// and decide what a stop means (an exit status for the tool, a NULL result for the library, an
// exception of its own kind for the Python module). What the report says in words, a failure
// of the system or a fault at a place in a text also carries as numbers, so that a caller need
// not read them back out of the text; the report is the same either way.
#pragma once

#include <cstdint>
#include <string>

namespace kinview {

struct Failure {
    std::string message;   // the fixed text of the failing step, e.g. "Unable to open the file"
    std::string detail;    // empty when the step has none
    int error_number = 0;  // the system's errno when the step failed on a system call, else 0
    // Where in the text read a fault lies: line from 1, column in bytes from 1 (0 at a line's
    // start); both 0 when the failure is not at a place in a text.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// "<message>" or "<message>: <detail>".
std::string failure_report(const Failure& failure);

[[noreturn]] void fail(std::string message, std::string detail = {});

// Fails with the operating-system error as the detail (describe_os_error) and its number.
[[noreturn]] void fail_on_os_error(std::string message, int error_number);

// Fails with a fault at `line` and `column` of the text read.
[[noreturn]] void fail_at(std::string message, std::string detail, std::uint64_t line,
                          std::uint64_t column);

// An operating-system error as it appears in a report:
// "No such file or directory (os error 2, ENOENT)".
std::string describe_os_error(int error_number);

}  // namespace kinview
