// A faulty database of any size is reported exactly, in a few megabytes: the program and an
// index run take the fault from one pass over the file in a fixed buffer, never from loading
// it whole. Each case runs under an address-space limit far below the file's size, where
// loading it would end in "Out of memory" instead of the report.
//
// Most files are sparse (a hole reads as zero bytes and costs no disk); the others are written
// in full, their fault at the end: members, and one number of 96 MiB digits. Under a sanitizer,
// whose own reservations exceed any such limit, the files are smaller and run without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using test_support::ChildOptions;
using test_support::ChildRun;
using test_support::run_child;
using test_support::ScratchFolder;

namespace fs = std::filesystem;

#ifdef KINVIEW_SANITIZED
constexpr std::uintmax_t hole_bytes = std::uintmax_t{64} << 20;
constexpr std::size_t address_space_limit = 0;
#else
constexpr std::uintmax_t hole_bytes = std::uintmax_t{1} << 30;
constexpr std::size_t address_space_limit = std::size_t{64} << 20;
#endif

// The members written in full: 48-byte members to make about 96 MiB.
constexpr std::uintmax_t member_count = std::uintmax_t{2} << 20;
const std::string member = R"("12345678":"0123456789abcdef0123456789abcdef12",)";

struct FaultyFile {
    const char* name;
    std::string head;        // before the hole
    std::uintmax_t hole;     // zero bytes
    std::string tail;        // after it
    std::string piece = {};  // written `repeats` times between head and tail, for a hole
    std::uintmax_t repeats = 0;
    bool queries = true;  // else only the index run: the stream holds a long value whole
    std::string report;   // kinview's standard error
};

std::string column_after_members(std::uintmax_t extra) {
    return std::to_string(1 + member_count * member.size() + extra);
}

// A number of 96 MiB digits.
constexpr std::uintmax_t digit_count = std::uintmax_t{96} << 20;

TEST(FaultyDatabase, IsReportedExactlyInAFewMegabytes) {
    const std::string utf8_report =
        "kinview: Unable to read the file content: stream did not contain valid UTF-8 (invalid "
        "data)\n";
    const FaultyFile files[] = {
        {.name = "zero bytes",
         .head = "",
         .hole = hole_bytes,
         .tail = "",
         .report = "kinview: Unable to parse JSON: expected value at line 1 column 1\n"},
        {.name = "zero bytes after a sound object",
         .head = "{\"a\":\"abc\"}\n",
         .hole = hole_bytes,
         .tail = "",
         .report = "kinview: Unable to parse JSON: trailing characters at line 2 column 1\n"},
        {.name = "a UTF-8 fault at the end outranks the JSON fault before it",
         .head = "{\"a\"",
         .hole = hole_bytes,
         .tail = "\xC3",
         .report = utf8_report},
        {.name = "junk after members written in full",
         .head = "{",
         .hole = 0,
         .tail = "\"end\":\"a\"} x",
         .piece = member,
         .repeats = member_count,
         .report = "kinview: Unable to parse JSON: trailing characters at line 1 column " +
                   column_after_members(12) + "\n"},
        {.name = "members written in full, cut inside a string",
         .head = "{",
         .hole = 0,
         .tail = "\"end\":\"a",
         .piece = member,
         .repeats = member_count,
         .report = "kinview: Unable to parse JSON: EOF while parsing a string at line 1 column " +
                   column_after_members(8) + "\n"},
        {.name = "a number too large for a double, written in full",
         .head = "{\"a\":1",
         .hole = 0,
         .tail = "}",
         .piece = "0",
         .repeats = digit_count,
         .queries = false,
         .report = "kinview: Unable to parse JSON: number out of range at line 1 column " +
                   std::to_string(6 + digit_count) + "\n"},
    };
    const ScratchFolder scratch;
    const fs::path path = scratch.path / "faulty.json";
    for (const FaultyFile& file : files) {
        if (file.repeats != 0) {
            test_support::write_large_file(path, file.head, file.piece, file.repeats, file.tail);
        } else {
            test_support::write_file(path, file.head);
            fs::resize_file(path, file.head.size() + file.hole);
            std::ofstream(path, std::ios::binary | std::ios::app) << file.tail;
        }
        ChildOptions options;
        options.address_space_limit = address_space_limit;
        const std::vector<std::vector<std::string>> runs = {
            {"-p", path.string(), "-f", "0123"},
            {"-p", path.string(), "-o", "a"},
            {"-p", path.string(), "--index", "-r", (scratch.path / "result.txt").string()},
        };
        for (const auto& arguments : runs) {
            if (!file.queries && arguments[2] != "--index") continue;
            const ChildRun run = run_child(KINVIEW_PROGRAM, arguments, options);
            ASSERT_TRUE(run.exited) << file.name << ": signal " << run.signal;
            EXPECT_EQ(run.exit_status, 101) << file.name << ", " << arguments[2];
            EXPECT_EQ(run.standard_output, "") << file.name << ", " << arguments[2];
            EXPECT_EQ(run.standard_error, file.report) << file.name << ", " << arguments[2];
        }
        EXPECT_FALSE(fs::exists(scratch.path / "result.txt")) << file.name;
    }
}

}  // namespace
}  // namespace kinview::faults
