// Failure reports: how the matching core stops.
//
// Every operation of the core that cannot finish throws a Failure. Its report is the fixed
// message, then ": " and the detail when the failing step has one. The deliverables catch it
// and decide what a stop means (an exit status for the tool, a NULL result for the library).
#pragma once

#include <string>

namespace kinview {

struct Failure {
    std::string message;  // the fixed text of the failing step, e.g. "Unable to open the file"
    std::string detail;   // empty when the step has none
};

// "<message>" or "<message>: <detail>".
std::string failure_report(const Failure& failure);

[[noreturn]] void fail(std::string message, std::string detail = {});

// An operating-system error as it appears in a report:
// "No such file or directory (os error 2, ENOENT)".
std::string describe_os_error(int error_number);

}  // namespace kinview
