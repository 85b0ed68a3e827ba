// Runs a program as a child process with chosen standard streams (or a chosen fault) and
// collects its outcome. Shared by the command line's tests and the fault tests.
//
// Contract: run_child forks and, in the child, sets up descriptors 0 to 2 as asked, restores
// the default broken-pipe action (the program under test must ignore it itself), changes to
// the working directory, adds the environment settings, applies the stack and address-space
// limits and executes the program with argv[0] = the invocation name (its path by default). The
// parent meanwhile runs `alongside` on a thread of its own (to feed a FIFO, say), reads a pipe
// destination the way the destination says, and waits for the child. Captured streams pass through
// temporary files.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kinview::test_support {

enum class Destination {
    captured,             // a temporary file, read back afterwards
    closed,               // the descriptor is closed when the program starts
    full_device,          // /dev/full: every write fails with ENOSPC
    pipe_without_reader,  // a pipe whose read end is closed before the program starts
    pipe_reader_leaves,   // a pipe whose reader takes `reader_keeps` bytes, then exits
    slow_pipe,            // a pipe of one page, read in small pieces with pauses, to the end
};

struct ChildOptions {
    std::optional<std::string> invocation_name;  // argv[0]; the program path by default
    bool close_standard_input = false;           // else the null device
    Destination standard_output = Destination::captured;
    Destination standard_error = Destination::captured;
    std::size_t reader_keeps = 0;              // for pipe_reader_leaves
    std::string working_directory;             // empty: the test's own
    std::vector<std::string> environment;      // NAME=VALUE settings added to the test's own
    std::size_t stack_limit = 0;               // bytes; 0 leaves the limit as it is
    std::size_t address_space_limit = 0;       // bytes; 0 leaves the limit as it is
    std::function<void(int child)> alongside;  // run in the parent while the child runs
};

struct ChildRun {
    bool exited = false;  // false when a signal ended the process
    int exit_status = -1;
    int signal = 0;
    std::string standard_output;  // what was captured, or what a pipe reader received
    std::string standard_error;
    long peak_memory_kib = 0;  // the child's peak resident set size
};

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const ChildOptions& options = {});

}  // namespace kinview::test_support
