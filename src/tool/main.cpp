// The kinview driver: prepares the process, parses the command line, runs a single query or
// index mode, and turns every outcome into an exit status.
//
// In index mode a progress line goes to standard error while the run lasts, and only when that
// is a terminal; files and pipes receive nothing of it.
//
// Exit statuses: 0 after a printed match list, a finished index run, help or version;
// 2 for a usage error; 101 when the matching core stops or standard output cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/system_calls.hpp"
#include "get_matches/index/index_all_pictures.hpp"
#include "get_matches/index/progress.hpp"
#include "get_matches/query/get_matches.hpp"
#include "tool/command_line.hpp"
#include "tool/progress_display.hpp"

namespace {

constexpr int exit_failure_status = 101;

// A closed standard descriptor would otherwise be reused by the next file the core opens, and
// our output would land in it; the null device swallows it instead.
void reopen_closed_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened == -1 || opened == descriptor) continue;
        dup2(opened, descriptor);
        close(opened);
    }
}

// Writes all of `text`. Returns 0 or the error number (EIO for a write that took nothing).
int write_all(int descriptor, std::string_view text) {
    const kinview::WriteOutcome outcome = kinview::write_all(descriptor, text);
    if (outcome.complete) return 0;
    return outcome.error_number != 0 ? outcome.error_number : EIO;
}

// Nothing more can be reported when standard error itself fails, so its result is dropped.
void report(std::string_view diagnostic) {
    std::string line = "kinview: ";
    line += diagnostic;
    line += '\n';
    static_cast<void>(write_all(STDERR_FILENO, line));
}

int print(std::string_view text) {
    if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
        report("Unable to write to standard output: " + kinview::describe_os_error(error));
        return exit_failure_status;
    }
    return 0;
}

// Index mode, with its progress line on standard error when that is a terminal; with a shard it
// counts the shard's own pictures. The line is erased before the run ends either way, so that a
// failure report starts on a clean line.
void run_index(std::string path_to_json, std::string result_file, kinview::IndexShard shard) {
    kinview::ProgressDisplay display = kinview::start_progress_display(STDERR_FILENO);
    kinview::IndexProgress progress;
    if (display.on_terminal) {
        progress.after_group = [&display](std::uint64_t done, std::uint64_t total) {
            kinview::show_progress(display, done, total);
        };
    }
    try {
        kinview::index_all_pictures(std::move(path_to_json), std::move(result_file), shard,
                                    progress);
    } catch (...) {
        kinview::erase_progress(display);
        throw;
    }
    kinview::erase_progress(display);
}

int run(int argc, char** argv) {
    const std::string program_name =
        kinview::program_name_from(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);

    kinview::ParseResult parsed = kinview::parse_command_line(program_name, words);
    if (auto* stop = std::get_if<kinview::ParseStop>(&parsed)) {
        if (!stop->standard_error.empty()) {
            static_cast<void>(write_all(STDERR_FILENO, stop->standard_error));
        }
        if (!stop->standard_output.empty() && print(stop->standard_output) != 0) {
            return exit_failure_status;
        }
        return stop->exit_status;
    }

    kinview::Args& args = std::get<kinview::Args>(parsed);
    if (args.index) {
        run_index(std::move(args.path_to_json), std::move(args.result_file), args.shard);
        return 0;
    }
    std::string line = kinview::get_matches(std::move(args.path_to_json), std::move(args.ord_id),
                                            std::move(args.file_hash), args.top_n);
    line += '\n';
    return print(line);
}

}  // namespace

int main(int argc, char** argv) {
    reopen_closed_standard_descriptors();
    // A reader that has gone away must give a write error we can report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const kinview::Failure& failure) {
        report(kinview::failure_report(failure));
    } catch (const std::bad_alloc&) {
        // Built without allocating, since memory is what ran out.
        static_cast<void>(write_all(STDERR_FILENO, "kinview: Out of memory\n"));
    } catch (const std::exception& error) {
        report(std::string("Internal error: ") + error.what());
    }
    return exit_failure_status;
}
