// The built kinview under faults, run as a process: broken standard streams, unusable database
// and result paths, a result device that fills up, and reads and writes that a signal keeps
// interrupting. Whatever happens, the run ends with a clear report and its exit status, never
// with a crash, a hang or output that is partial without a report.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using test_support::ChildOptions;
using test_support::ChildRun;
using test_support::Destination;
using test_support::read_file;
using test_support::run_child;
using test_support::ScratchFolder;
using test_support::write_file;

namespace fs = std::filesystem;

const std::string no_space =
    "No space left on device (os error 28, ENOSPC)";  // the report of a full device

// Pictures 1..count with hashes of `length` characters over a small alphabet, so that scores
// differ and every picture has 20 matches to keep in index mode.
std::string numbered_database(int count, int length) {
    std::string text = "{";
    // A fixed, nonzero seed gives the same text on each call and each machine, so two runs can be
    // compared byte for byte. The seed must not be 0: the xor-and-shift steps below would then
    // stay at 0 and every character would be "a".
    std::uint32_t state = 2463534242u;
    for (int ord_id = 1; ord_id <= count; ++ord_id) {
        // The comma goes before each member but the first, because JSON allows none after the
        // last; a count of 0 gives "{}".
        if (ord_id > 1) text += ',';
        text += '"' + std::to_string(ord_id) + "\":\"";
        for (int position = 0; position < length; ++position) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            text += "abcd"[state % 4];
        }
        text += '"';
    }
    return text + "}";
}

// Splits the text at newlines and sorts it, so that two index runs compare equal whatever order
// they wrote their lines in. The newline itself is dropped, so a last line without one looks the
// same as a complete line.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// GoogleTest builds a new fixture for each test, so each test starts with its own scratch folder
// and databases, and no result file carries over from another test.
class KinviewFaults : public ::testing::Test {
  protected:
    ScratchFolder scratch;

    void SetUp() override {
        write_file(scratch.path / "small.json", R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab"})");
        // A single query over it prints about 100 KB, more than a pipe holds.
        write_file(scratch.path / "many.json", numbered_database(3000, 24));
        // An index run writes one line per picture, so this database gives the 60 lines that the
        // tests expect.
        write_file(scratch.path / "index.json", numbered_database(60, 12));
    }

    // Runs the program with the scratch folder as its working directory unless the caller chose
    // another, so that relative names such as "index.json" and the default "result.txt" land
    // there. The options are taken by value, so a caller can reuse its own in a loop.
    ChildRun run(const std::vector<std::string>& arguments, ChildOptions options = {}) {
        if (options.working_directory.empty()) options.working_directory = scratch.path;
        return run_child(KINVIEW_PROGRAM, arguments, options);
    }

    // The lines an index run writes to a file of its own, for comparison.
    std::vector<std::string> index_lines() {
        // The run has its own result file, so the default result.txt stays absent for tests that
        // check it. The check below is an EXPECT because GoogleTest's ASSERT macros return without
        // a value and so do not compile in a function that returns one.
        const ChildRun reference = run({"-p", "index.json", "--index", "-r", "reference.txt"});
        EXPECT_EQ(reference.exit_status, 0) << reference.standard_error;
        return sorted_lines(read_file(scratch.path / "reference.txt"));
    }
};

TEST_F(KinviewFaults, SurvivesBrokenStandardOutput) {
    const std::vector<std::string> query{"-p", "many.json", "-o", "1", "-t", "3000"};
    const ChildRun reference = run(query);
    ASSERT_EQ(reference.exit_status, 0) << reference.standard_error;
    // 65536 bytes is the usual capacity of a Linux pipe. If the output fitted in it, the program
    // could finish writing before a slow or leaving reader made any difference.
    ASSERT_GT(reference.standard_output.size(), 65536u);
    const std::vector<std::string> expected_index = index_lines();
    ASSERT_EQ(expected_index.size(), 60u);

    // The defaults describe a run that succeeds silently, so a case below names just what differs
    // from that.
    struct Case {
        const char* name = "";
        Destination destination = Destination::closed;
        std::size_t reader_keeps = 0;  // for pipe_reader_leaves
        bool index_mode = false;
        int status = 0;
        std::string error{};
    };
    const std::string failed_write = "kinview: Unable to write to standard output: ";
    // A closed standard output counts as success, with status 0 and no report, while a full device
    // or a broken pipe ends with status 101 and a message.
    const Case cases[] = {
        {.name = "closed", .destination = Destination::closed},
        {.name = "full device",
         .destination = Destination::full_device,
         .status = 101,
         .error = failed_write + no_space + "\n"},
        {.name = "pipe without reader",
         .destination = Destination::pipe_without_reader,
         .status = 101,
         .error = failed_write + "Broken pipe (os error 32, EPIPE)\n"},
        {.name = "reader leaves midway",
         .destination = Destination::pipe_reader_leaves,
         .reader_keeps = 1000,
         .status = 101,
         .error = failed_write + "Broken pipe (os error 32, EPIPE)\n"},
        {.name = "slow reader", .destination = Destination::slow_pipe},
        // Index mode prints nothing, so its standard output may be as broken as it likes.
        {.name = "closed, index", .destination = Destination::closed, .index_mode = true},
        {.name = "full device, index", .destination = Destination::full_device, .index_mode = true},
        {.name = "pipe without reader, index",
         .destination = Destination::pipe_without_reader,
         .index_mode = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.standard_output = c.destination;
        options.reader_keeps = c.reader_keeps;
        // Result files are appended to, so a file left by the previous index case would give 120
        // lines instead of 60, or hide a run that wrote nothing. Removing a file that does not
        // exist is not an error.
        fs::remove(scratch.path / "result.txt");
        const ChildRun result =
            c.index_mode ? run({"-p", "index.json", "--index"}, options) : run(query, options);
        // A run killed by a signal has no exit status to compare, so the test stops here. The
        // EXPECT checks that follow let the remaining cases run even when one fails.
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.standard_error, c.error);
        if (c.index_mode) {
            EXPECT_EQ(sorted_lines(read_file(scratch.path / "result.txt")), expected_index);
        } else if (c.destination == Destination::slow_pipe) {
            EXPECT_EQ(result.standard_output, reference.standard_output);
        } else if (c.destination == Destination::pipe_reader_leaves) {
            // What got through is the start of the real output, nothing garbled.
            EXPECT_EQ(result.standard_output, reference.standard_output.substr(0, c.reader_keeps));
        }
    }
}

// Crosses three broken destinations with three failing command lines, nine runs in all. The
// message cannot be delivered, so the status alone has to tell a failed run (101) from a usage
// error (2), and the message must not turn up on standard output instead.
TEST_F(KinviewFaults, KeepsItsExitStatusWhenStandardErrorIsBroken) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {"failure report", {"-p", "missing.json", "-o", "a"}, 101},
        {"usage error", {"-p", "small.json", "--top-n", "x"}, 2},
        {"index failure", {"-p", "missing.json", "--index"}, 101},
    };
    for (const Destination destination :
         {Destination::closed, Destination::full_device, Destination::pipe_without_reader}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ChildOptions options;
            options.standard_error = destination;
            const ChildRun result = run(c.arguments, options);
            ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
            EXPECT_EQ(result.exit_status, c.status);
            EXPECT_EQ(result.standard_output, "");
        }
    }
}

TEST_F(KinviewFaults, ReportsUnusableDatabases) {
    fs::create_directory(scratch.path / "folder");
    write_file(scratch.path / "empty.json", "");
    write_file(scratch.path / "nested.json", std::string(200000, '['));
    write_file(scratch.path / "nested_member.json", "{\"a\":" + std::string(200000, '['));
    // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the content is
    // not valid UTF-8 although its JSON structure is complete.
    write_file(scratch.path / "latin1.json", "{\"a\":\"caf\xE9\"}");

    struct Case {
        std::string path;
        std::string report;
    };
    const std::string parse = "Unable to parse JSON: ";
    // Linux lets a directory be opened for reading and fails at the first read, hence "read the
    // file content" for the folder. The nesting limit is met at level 128: in nested.json that is
    // the 128th bracket, at column 128. In nested_member.json the object is level 1 and its
    // opening text takes 5 columns, so the 127th bracket reaches level 128 at column 5 + 127 =
    // 132.
    const Case cases[] = {
        {"folder", "Unable to read the file content: Is a directory (os error 21, EISDIR)"},
        {"missing.json", "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
        {"no_folder/db.json",
         "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
        {"small.json/db.json", "Unable to open the file: Not a directory (os error 20, ENOTDIR)"},
        {"", "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
        {"empty.json", parse + "EOF while parsing a value at line 1 column 0"},
        {"nested.json", parse + "recursion limit exceeded at line 1 column 128"},
        {"nested_member.json", parse + "recursion limit exceeded at line 1 column 132"},
        {"latin1.json",
         "Unable to read the file content: stream did not contain valid UTF-8 (invalid data)"},
    };
    // The limit of 1 << 20 bytes is 1 MiB, about 5 bytes for each of the 200,000 levels, so
    // unbounded recursion would end in a signal and not in the expected report.
    ChildOptions options;
    // Far less stack than a reader that recursed per level would need for 200,000 levels.
    options.stack_limit = std::size_t{1} << 20;
    for (const Case& c : cases) {
        for (const bool index_mode : {false, true}) {
            SCOPED_TRACE(c.path + (index_mode ? " in index mode" : " in a query"));
            const ChildRun result = index_mode
                                        ? run({"-p", c.path, "--index"}, options)
                                        : run({"-p", c.path, "-f", "abcd", "-t", "1"}, options);
            ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
            EXPECT_EQ(result.exit_status, 101);
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(result.standard_error, "kinview: " + c.report + "\n");
            // Index mode must reject the database without creating even an empty default result
            // file.
            EXPECT_FALSE(fs::exists(scratch.path / "result.txt"));
        }
    }
    // Nothing was written to the files that were read.
    EXPECT_EQ(fs::file_size(scratch.path / "nested.json"), 200000u);
    EXPECT_EQ(read_file(scratch.path / "small.json"),
              R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab"})");
}

TEST_F(KinviewFaults, ReportsUnusableResultFiles) {
    fs::create_directory(scratch.path / "folder");
    struct Case {
        std::string path;
        std::string report;
    };
    const std::string open = "kinview: Unable to open the result file: ";
    // Unlike the database, a folder already fails at the open here, because a directory cannot be
    // opened for writing.
    const Case cases[] = {
        {"folder", open + "Is a directory (os error 21, EISDIR)\n"},
        {"no_folder/result.txt", open + "No such file or directory (os error 2, ENOENT)\n"},
        {"small.json/result.txt", open + "Not a directory (os error 20, ENOTDIR)\n"},
        {"", open + "No such file or directory (os error 2, ENOENT)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ChildRun result = run({"-p", "index.json", "--index", "-r", c.path});
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, c.report);
    }
    // A failed run leaves nothing behind: no file inside the folder and no parent folder made for
    // the missing path.
    EXPECT_TRUE(fs::is_empty(scratch.path / "folder"));
    EXPECT_FALSE(fs::exists(scratch.path / "no_folder"));
}

// A tmpfs of a few pages in a mount namespace of this test process alone (as root, or as the
// root of a user namespace of its own), so that nothing outside sees it and it goes with the
// process. False when neither is allowed here.
bool mount_small_tmpfs(const fs::path& at) {
    // A new mount namespace needs administrator rights. Without them, the fallback asks for a user
    // namespace as well, in which the process holds those rights. The process stays in the new
    // namespaces after the function returns, and the children it starts later inherit them, which
    // is how the program under test sees the mount.
    if (unshare(CLONE_NEWNS) != 0) {
        // Both ids have to be read before the unshare: in a new user namespace without a mapping,
        // these calls return the overflow id instead of the real one.
        const uid_t user = getuid();
        const gid_t group = getgid();
        // One call with both flags makes the user namespace first, so that it owns the mount
        // namespace. The kernel refuses a new user namespace to a process with more than one
        // thread, so no other thread may be running here.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so
        // this line must come before the group mapping. Each map line reads inside id, outside id,
        // count: for user 1000, "0 1000 1" makes that one user root inside.
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
    }
    // A new mount namespace can still share mount events with the one it was copied from. Making
    // the whole tree private first keeps the tmpfs from appearing outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k,mode=0777") == 0;
}

TEST_F(KinviewFaults, KeepsEarlierLinesWhenTheResultDeviceFillsUp) {
    const std::vector<std::string> expected = index_lines();
    const fs::path device = scratch.path / "small_device";
    fs::create_directory(device);
    const bool mounted = mount_small_tmpfs(device);
    // Writes to /dev/full fail with ENOSPC, so the fallback still checks the status and the
    // report, though not what remains in the file.
    const fs::path result_file = mounted ? device / "result.txt" : fs::path("/dev/full");
    if (mounted) {
        // This has to follow the mount, which hides whatever the folder held before.
        write_file(result_file, "an earlier line\n");
    } else {
        std::cout << "No tmpfs can be mounted here: the result file is /dev/full\n";
    }

    const ChildRun result = run({"-p", "index.json", "--index", "-r", result_file});
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "kinview: Unable to write data to the file: " + no_space + "\n");
    // Nothing can be read back from /dev/full to compare with the expected lines.
    if (!mounted) return;

    // The earlier content stays, then whole lines of the run, then at most a part of one.
    const std::string content = read_file(result_file);
    // The content is read first because it is out of reach once the tmpfs is detached. The mount
    // has to go before the scratch folder is cleaned up, as a mount point cannot be removed;
    // MNT_DETACH works even if something still uses it.
    umount2(device.c_str(), MNT_DETACH);
    ASSERT_TRUE(content.starts_with("an earlier line\n")) << content.substr(0, 100);
    // 16 is the length of "an earlier line" and its newline, so the stream starts at the first
    // line of the run.
    std::istringstream in(content.substr(16));
    std::size_t whole_lines = 0;
    for (std::string line; std::getline(in, line);) {
        // After a successful getline, end of file is set only if the text ran out before a
        // newline, which marks the last, cut-off line. If the content ends with a newline, the
        // loop ends without taking this branch.
        if (in.eof()) {
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](const std::string& e) { return e.starts_with(line); }))
                << "a partial line that starts no line of the run: " << line;
        } else {
            ++whole_lines;
            // The binary search relies on index_lines returning its lines sorted.
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), line))
                << "a line the run does not write: " << line;
        }
    }
    // Together the two bounds show that the device filled up during the run, neither before its
    // first line nor after its last.
    EXPECT_GT(whole_lines, 0u);
    EXPECT_LT(whole_lines, expected.size());
}

// Feeds `content` into the FIFO at `path` in pieces of `piece_size` bytes with pauses, once the
// program has opened it for reading.
void feed_slowly(const fs::path& path, const std::string& content, std::size_t piece_size) {
    int fifo = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A non-blocking open of a FIFO for writing fails until a reader has it open, so this retries
    // every millisecond for up to 30 seconds. A blocking open would hang the test if the program
    // never opened the FIFO.
    while ((fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        if (std::chrono::steady_clock::now() > deadline) return;  // the run fails on its own
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Clears O_NONBLOCK, so that from here on a write waits for room in the pipe instead of
    // failing when it is full.
    fcntl(fifo, F_SETFL, 0);
    for (std::size_t at = 0; at < content.size(); at += piece_size) {
        // The view is cut short at the end of the content: 10,000 bytes in pieces of 4096 go out
        // as 4096, 4096 and 1808.
        const std::string_view piece = std::string_view(content).substr(at, piece_size);
        if (write(fifo, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
        // The pause is longer than the shim's timer period of 1 ms, so a signal is likely to
        // arrive while the program is blocked waiting for the next piece.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Closing the last write end gives the program its end of file; until then it would keep
    // waiting for more input.
    close(fifo);
}

// Reads `size` bytes from the FIFO at `path` in small pieces with pauses, through a pipe buffer
// of one page, so that the writer keeps blocking.
std::string drain_slowly(const fs::path& path, std::size_t size) {
    // A non-blocking open for reading succeeds at once even without a writer, and it lets the
    // program's own open for writing go through.
    const int fifo = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(fifo, F_SETPIPE_SZ, 4096);
    std::string content;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[2048];
    // The loop counts bytes because end of file cannot serve as the signal to stop: a read returns
    // 0 both before the program has opened the FIFO and after it has closed it. An empty pipe with
    // a writer gives -1. Both results are skipped and tried again until the size or the deadline
    // is reached.
    while (content.size() < size && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const ssize_t got = read(fifo, buffer, sizeof buffer);
        if (got > 0) content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fifo);
    return content;
}

struct TimerReport {
    long signals = 0, reads = 0, writes = 0, opens = 0;
};

// Reads the numbers in the order in which the shim prints them. If the text is empty, the counts
// keep their zeros and the callers' checks for interrupted calls fail.
TimerReport read_timer_report(const fs::path& path) {
    TimerReport report;
    std::istringstream in(read_file(path));
    in >> report.signals >> report.reads >> report.writes >> report.opens;
    return report;
}

TEST_F(KinviewFaults, RepeatsReadsAndWritesThatASignalInterrupts) {
    const std::string database = read_file(scratch.path / "many.json");
    const std::vector<std::string> query{"-p", "fifo.json", "-o", "1", "-t", "3000"};
    // The reference comes from a regular file with the same content and without the shim, so any
    // difference in the output is due to the interruptions or the pipes.
    write_file(scratch.path / "copy.json", database);
    const ChildRun reference = run({"-p", "copy.json", "-o", "1", "-t", "3000"});
    ASSERT_EQ(reference.exit_status, 0);
    const std::vector<std::string> expected_index = index_lines();
    const std::string index_database = read_file(scratch.path / "index.json");
    // The size that drain_slowly waits for: each expected line plus the newline that sorted_lines
    // dropped.
    std::size_t index_size = 0;
    for (const std::string& line : expected_index)
        index_size += line.size() + 1;

    const fs::path report = scratch.path / "timer.txt";
    ChildOptions options;
    options.environment = {"LD_PRELOAD=" KINVIEW_TIMER_SHIM,
                           "KINVIEW_TIMER_REPORT=" + report.string(),
                           // the shim is loaded before a sanitizer runtime that wants to be first
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    // The database is a FIFO because a read waiting on a pipe can be interrupted by a signal,
    // while a read from a regular file on disk normally cannot.
    const fs::path fifo = scratch.path / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    {
        SCOPED_TRACE("a query reading a FIFO and writing to a slow pipe");
        options.standard_output = Destination::slow_pipe;
        // The feeding has to go on while the program runs, since each side waits for the other.
        // The database is about 100 KB, so pieces of 4096 bytes make some 25 writes with a pause
        // after each.
        options.alongside = [&](int) { feed_slowly(fifo, database, 4096); };
        const ChildRun result = run(query, options);
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(result.standard_output, reference.standard_output);
        const TimerReport timer = read_timer_report(report);
        EXPECT_GT(timer.signals, 0);
        EXPECT_GT(timer.reads, 0) << "no read was interrupted, so the test proves nothing";
        EXPECT_GT(timer.writes, 0) << "no write was interrupted, so the test proves nothing";
        std::cout << "interrupted in the query: " << timer.reads << " reads, " << timer.writes
                  << " writes, " << timer.opens << " opens (" << timer.signals << " signals)\n";
    }
    {
        SCOPED_TRACE("an index run reading a FIFO and appending to a FIFO read slowly");
        const fs::path result_fifo = scratch.path / "result_fifo";
        ASSERT_EQ(mkfifo(result_fifo.c_str(), 0600), 0);
        std::string appended;
        // The options are reused from the query, so the shim and its report path still apply; only
        // the output destination and the callback change.
        options.standard_output = Destination::captured;
        options.alongside = [&](int) {
            // The two FIFOs are served at the same time, because the program could block on one
            // while the test was still busy with the other. The index database is only about 1.2
            // KB, so pieces of 64 bytes are what spreads it over some 19 writes. The thread is
            // joined before the callback returns.
            std::thread feeder(feed_slowly, fifo, index_database, 64);
            appended = drain_slowly(result_fifo, index_size);
            feeder.join();
        };
        const ChildRun result = run({"-p", "fifo.json", "--index", "-r", "result_fifo"}, options);
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(sorted_lines(appended), expected_index);
        // The shim opens its report for writing from scratch, so these counts belong to the index
        // run alone.
        const TimerReport timer = read_timer_report(report);
        EXPECT_GT(timer.reads, 0) << "no read was interrupted, so the test proves nothing";
        EXPECT_GT(timer.writes, 0) << "no write was interrupted, so the test proves nothing";
        // Interrupted opens are printed but not checked; whether a signal catches an open while it
        // waits depends on timing.
        std::cout << "interrupted in the index run: " << timer.reads << " reads, " << timer.writes
                  << " writes, " << timer.opens << " opens (" << timer.signals << " signals)\n";
    }
}

}  // namespace
}  // namespace kinview::faults
