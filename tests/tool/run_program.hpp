// Runs a program as a child process with chosen standard streams and collects its outcome.
//
// Contract: run_program forks, sets up the child's descriptors 0 to 2 as asked, restores the
// default broken-pipe action (so the program under test must ignore the signal itself),
// changes to the working directory when one is given, applies the address-space limit, and
// executes the program with
// argv[0] = the invocation name and the given arguments. Standard output and standard error
// are captured through temporary files unless another destination is chosen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kinview::testing {

enum class OutputDestination {
    captured,             // a temporary file, read back into ProgramRun::standard_output
    closed,               // descriptor 1 is closed when the program starts
    full_device,          // /dev/full: every write fails with ENOSPC
    pipe_without_reader,  // a pipe whose read end is already closed: writes fail with EPIPE
};

struct RunOptions {
    std::optional<std::string> invocation_name;  // argv[0]; the program path by default
    OutputDestination standard_output = OutputDestination::captured;
    bool close_standard_input = false;
    bool close_standard_error = false;
    std::string working_directory;        // empty: the test's own
    std::size_t address_space_limit = 0;  // bytes of address space the child may use; 0: no limit
};

struct ProgramRun {
    bool exited = false;  // false when a signal ended the process
    int exit_status = -1;
    int signal = 0;
    std::string standard_output;
    std::string standard_error;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunOptions& options = {});

}  // namespace kinview::testing
