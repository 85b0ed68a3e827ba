/*
 * Forks a child with the requested standard streams, limits and environment, then gathers its
 * output, exit state and peak memory. Each output stream is opened before the fork as a pair of
 * ends: the child moves its end onto descriptor 1 or 2, and the parent keeps the other. The order
 * in the parent matters: it closes the child's ends, drains a standard output pipe while the child
 * runs, waits, and only then reads the captured files.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kinview::test_support {

namespace {

// Reads `errno`, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void broken(const std::string& what) {
    throw std::runtime_error(what + ": " + std::to_string(errno));
}

// A temporary file, already unlinked, that the child writes and the parent reads back.
int capture_file() {
    char name[] = "/tmp/kinview_faults_XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor < 0) broken("mkstemp");
    unlink(name);
    return descriptor;
}

std::string read_back(int descriptor) {
    std::string text;
    char buffer[65536];
    // The child's descriptor shares its file offset with this one, so after the child's writes the
    // offset stands at the end and must be rewound.
    lseek(descriptor, 0, SEEK_SET);
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            broken("read back");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool is_pipe(Destination destination) {
    return destination == Destination::pipe_without_reader ||
           destination == Destination::pipe_reader_leaves || destination == Destination::slow_pipe;
}

// The descriptor the child gets for one output stream, and what the parent keeps of it.
struct Stream {
    Destination destination;
    int child_end = -1;   // -1 with `closed`
    int parent_end = -1;  // the capture file or the pipe's read end
};

Stream open_stream(Destination destination) {
    Stream stream{destination};
    switch (destination) {
        case Destination::captured:
            stream.child_end = capture_file();
            // A second descriptor for the same file lets the parent close the child's end like any
            // other and still reach the file, which no longer has a name.
            stream.parent_end = dup(stream.child_end);
            break;
        case Destination::closed:
            break;
        case Destination::full_device:
            stream.child_end = open("/dev/full", O_WRONLY);
            if (stream.child_end < 0) broken("open /dev/full");
            break;
        // The three pipe destinations share this branch.
        default: {
            int ends[2];
            if (pipe(ends) != 0) broken("pipe");
            stream.parent_end = ends[0];
            stream.child_end = ends[1];
            // A slow reader behind a buffer of one page keeps the writer blocked most of the time.
            if (destination == Destination::slow_pipe) fcntl(ends[0], F_SETPIPE_SZ, 4096);
            if (destination == Destination::pipe_without_reader) {
                close(stream.parent_end);
                stream.parent_end = -1;
            }
        }
    }
    return stream;
}

void read_pipe(Stream& stream, std::size_t keep, std::string& out) {
    char buffer[4096];
    for (;;) {
        std::size_t want = sizeof buffer;
        if (stream.destination == Destination::pipe_reader_leaves) {
            // With `keep` at 5000, a full first read takes 4096 bytes and the next asks for at
            // most 904. With 0 the pipe is closed unread.
            if (out.size() >= keep) break;
            want = std::min(want, keep - out.size());
        } else {
            // Only `slow_pipe` gets here, since a pipe without a reader has no parent end left to
            // read.
            want = 1024;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const ssize_t got = read(stream.parent_end, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    // For a reader that leaves, this close is the fault being tested: later writes by the child
    // find no reader.
    close(stream.parent_end);
    stream.parent_end = -1;
}

[[noreturn]] void become_child(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const ChildOptions& options, const Stream& out, const Stream& err) {
    // Only async-signal-safe calls from here on, and nothing that can throw.
    if (options.close_standard_input) {
        close(0);
    } else {
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
    }
    for (const auto& [stream, target] : {std::pair{&out, 1}, std::pair{&err, 2}}) {
        if (stream->child_end >= 0) {
            dup2(stream->child_end, target);
        } else {
            close(target);
        }
    }
    // Drops the originals of the copied descriptors and the parent's ends. A read end left open in
    // the child would count as a reader, and its writes would not see a broken pipe.
    for (int descriptor = 3; descriptor < 1024; ++descriptor)
        close(descriptor);
    // An ignored signal stays ignored across `execv`, so the parent's setting would otherwise
    // carry over.
    signal(SIGPIPE, SIG_DFL);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
        _exit(126);
    }
    if (options.stack_limit != 0) {
        rlimit limit{options.stack_limit, options.stack_limit};
        if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
    }
    if (options.address_space_limit != 0) {
        rlimit limit{options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.invocation_name ? options.invocation_name->c_str()
                                                             : program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when `execv` fails. Status 127 marks that, and 126 a working directory or limit
    // that could not be set.
    _exit(127);
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const ChildOptions& options) {
    Stream out = open_stream(options.standard_output);
    Stream err = open_stream(options.standard_error);
    // The environment is prepared before the fork, where allocating is still allowed.
    for (const std::string& setting : options.environment) {
        // Splits at the first equals sign, so `A=b=c` sets `A` to `b=c`.
        const std::size_t equals = setting.find('=');
        // setenv copies; the settings are restored below.
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    const pid_t child = fork();
    if (child < 0) broken("fork");
    if (child == 0) become_child(program, arguments, options, out, err);
    for (const std::string& setting : options.environment) {
        unsetenv(setting.substr(0, setting.find('=')).c_str());
    }
    for (Stream* stream : {&out, &err}) {
        // While the parent holds a write end, `read_pipe` never sees the end of the stream.
        if (stream->child_end >= 0) close(stream->child_end);
    }

    std::thread helper;
    if (options.alongside) helper = std::thread(options.alongside, static_cast<int>(child));
    ChildRun run;
    // Must come before the wait: a child blocked on a full pipe would never exit.
    if (is_pipe(out.destination) && out.parent_end >= 0) {
        read_pipe(out, options.reader_keeps, run.standard_output);
    }
    int status = 0;
    rusage usage{};
    // `wait4` also returns the resource usage of this one child, the source of the peak memory
    // figure. An interrupted wait is repeated.
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) broken("wait4");
    }
    // Destroying a joinable thread would terminate the program, so `alongside` has to return
    // before `run_child` can.
    if (helper.joinable()) helper.join();

    if (out.destination == Destination::captured) run.standard_output = read_back(out.parent_end);
    if (err.destination == Destination::captured) run.standard_error = read_back(err.parent_end);
    if (is_pipe(err.destination) && err.parent_end >= 0) {
        read_pipe(err, options.reader_keeps, run.standard_error);
    }
    for (Stream* stream : {&out, &err}) {
        if (stream->parent_end >= 0) close(stream->parent_end);
    }
    // An exit with status 3 gives true, 3 and signal 0; death by a signal gives false, -1 and the
    // signal's number.
    run.exited = WIFEXITED(status);
    run.exit_status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.peak_memory_kib = usage.ru_maxrss;
    return run;
}

}  // namespace kinview::test_support
