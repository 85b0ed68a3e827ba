/*
 * Runs a program to its end and hands back how it ended and what it wrote. The parent prepares the
 * argument array and the output descriptors, forks, and waits; the child rearranges its own
 * descriptors and state, then becomes the program. Output goes to unlinked temporary files rather
 * than pipes, so the parent can wait first and read afterwards without a full pipe blocking the
 * child. Failures in the parent throw std::system_error, while those in the child show up only as
 * exit status 126 or 127.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace kinview::testing {

namespace {

// Reads errno, so call it straight after the failed call, before anything else can change it.
[[noreturn]] void throw_os_error(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int make_capture_file() {
    // A writable array, because mkostemp replaces the X's in place and unlink needs the resulting
    // name.
    char name[] = "/tmp/kinview_capture_XXXXXX";
    const int descriptor = mkostemp(name, O_CLOEXEC);
    if (descriptor == -1) throw_os_error("mkostemp");
    unlink(name);  // the open descriptor keeps it alive until it is read back
    return descriptor;
}

// Takes over the descriptor and closes it after reading. The child wrote through a duplicate
// sharing this file offset, which therefore stands at the end of the output until the rewind.
std::string read_back(int descriptor) {
    std::string text;
    if (lseek(descriptor, 0, SEEK_SET) == -1) throw_os_error("lseek");
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw_os_error("read");
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return text;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void start_child(const RunOptions& options, int output, int error,
                              const std::string& program, char* const* argv) {
    if (options.close_standard_input) {
        close(STDIN_FILENO);
    } else {
        const int null_input = open("/dev/null", O_RDONLY);
        if (null_input == -1 || dup2(null_input, STDIN_FILENO) == -1) _exit(126);
        close(null_input);
    }
    // The copy made by dup2 does not inherit close-on-exec, so descriptors 1 and 2 survive execve
    // while the originals close there.
    if (output == -1) {
        close(STDOUT_FILENO);
    } else if (dup2(output, STDOUT_FILENO) == -1) {
        _exit(126);
    }
    if (error == -1) {
        close(STDERR_FILENO);
    } else if (dup2(error, STDERR_FILENO) == -1) {
        _exit(126);
    }
    // Ignored signals and the signal mask both pass through execve, so the test process's settings
    // would otherwise reach the program.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) == -1) {
        _exit(126);
    }
    if (options.address_space_limit != 0) {
        const rlimit limit{options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) == -1) _exit(126);
    }
    // Runs after chdir, so a relative program path is resolved from the working directory given in
    // the options.
    execve(program.c_str(), argv, environ);
    // _exit skips the exit handlers and stdio buffers copied from the parent by fork.
    _exit(127);
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunOptions& options) {
    std::vector<std::string> words;
    words.push_back(options.invocation_name.value_or(program));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since growing it could move the strings.
    // Doing this before the fork also keeps allocation out of the child.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int output_capture = -1;
    int child_output = -1;  // what becomes the child's descriptor 1; -1 for closed
    switch (options.standard_output) {
        case OutputDestination::captured:
            output_capture = make_capture_file();
            child_output = output_capture;
            break;
        case OutputDestination::closed:
            break;
        case OutputDestination::full_device:
            child_output = open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (child_output == -1) throw_os_error("open /dev/full");
            break;
        case OutputDestination::pipe_without_reader: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) == -1) throw_os_error("pipe2");
            close(ends[0]);
            child_output = ends[1];
            break;
        }
    }
    const int error_capture = options.close_standard_error ? -1 : make_capture_file();

    const pid_t child = fork();
    if (child == -1) throw_os_error("fork");
    if (child == 0) start_child(options, child_output, error_capture, program, argv.data());

    // The capture file stays open here because read_back still needs it.
    if (child_output != -1 && child_output != output_capture) close(child_output);
    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) throw_os_error("waitpid");
    }

    ProgramRun run;
    run.exited = WIFEXITED(status);
    // After a death by signal, exit_status keeps its -1 and signal holds the number instead.
    if (run.exited) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (output_capture != -1) run.standard_output = read_back(output_capture);
    if (error_capture != -1) run.standard_error = read_back(error_capture);
    return run;
}

}  // namespace kinview::testing
