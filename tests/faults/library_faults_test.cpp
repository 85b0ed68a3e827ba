// libkinview under unusable databases, called again and again in one process: every call
// returns NULL with its report on standard error, and none leaves a descriptor open (memory
// is checked by the sanitizer builds' leak detector at exit).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kinview.h"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using test_support::read_file;
using test_support::ScratchFolder;
using test_support::write_file;

namespace fs = std::filesystem;

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Standard error goes to a file for as long as the record lives.
struct CapturedStandardError {
    ScratchFolder& scratch;
    int saved = dup(2);
    int file = open((scratch.path / "stderr.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    explicit CapturedStandardError(ScratchFolder& folder) : scratch(folder) { dup2(file, 2); }
    ~CapturedStandardError() {
        dup2(saved, 2);
        close(saved);
        close(file);
    }
    std::string text() const { return read_file(scratch.path / "stderr.txt"); }
};

TEST(LibraryFaults, FailedCallsReturnNullAndKeepNoDescriptor) {
    ScratchFolder scratch;
    fs::create_directory(scratch.path / "folder");
    write_file(scratch.path / "empty.json", "");
    write_file(scratch.path / "nested.json", std::string(200000, '['));
    write_file(scratch.path / "latin1.json", "{\"a\":\"caf\xE9\"}");
    write_file(scratch.path / "db.json", R"({"a":"abcd","e":5})");
    struct Case {
        std::string path;
        const char* ord_id = "";  // empty: by the file hash "abcd"
        std::string report{};
    };
    const Case cases[] = {
        {.path = "folder",
         .report = "Unable to read the file content: Is a directory (os error 21, EISDIR)"},
        {.path = "missing.json",
         .report = "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
        {.path = "empty.json",
         .report = "Unable to parse JSON: EOF while parsing a value at line 1 column 0"},
        {.path = "nested.json",
         .report = "Unable to parse JSON: recursion limit exceeded at line 1 column 128"},
        {.path = "latin1.json",
         .report =
             "Unable to read the file content: stream did not contain valid UTF-8 (invalid data)"},
        {.path = "db.json", .ord_id = "e", .report = "Hash is not string"},
    };
    const std::size_t descriptors_before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = (scratch.path / c.path).string();
        CapturedStandardError captured(scratch);
        for (int call = 0; call < 20; ++call) {
            EXPECT_EQ(get_matches_c(path.c_str(), c.ord_id, "abcd", 5), nullptr);
        }
        std::string expected;
        for (int call = 0; call < 20; ++call)
            expected += c.report + "\n";
        EXPECT_EQ(captured.text(), expected);
    }
    EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
}  // namespace kinview::faults
