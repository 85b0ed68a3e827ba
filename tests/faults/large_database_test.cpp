// A single query over a database of about 1 GB works in bounded memory: the query streams the
// file through a small window, so its peak resident set stays within 16 MiB plus what the
// output needs, whatever the file's size. A second test writes a 4.4 GB database with junk at
// its end and holds its report to the same bound.
//
// The database is generated into /tmp with ../shared/tools/gen_db.py, which makes at most
// about 268 MB of hashes per call, so four parts of 3.5 million pictures (64-character hex
// hashes, numeric ord IDs) are generated side by side and joined into one object, each part's
// ord IDs prefixed with its number so that none repeats. It takes about a minute and 2 GB of
// disk for a moment, so it runs only with KINVIEW_LARGE_TESTS=1 (CI sets it), and only in a
// build without sanitizers, whose own memory would blur the figure.
//
// A child's peak resident set includes the pages it shares with its parent when it forks, so
// the join, with its large buffers, runs in a process of its own: the test process stays at
// its few megabytes until the query is spawned.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using test_support::ChildRun;
using test_support::run_child;
namespace fs = std::filesystem;

constexpr int part_count = 4;
constexpr const char* pictures_per_part = "3500000";

// Appends one generated part to the joined object, giving every ord ID the prefix "p<part>_"
// (a member name is the string after '{' or ','; hex hashes hold neither).
void append_part(std::ofstream& out, const fs::path& part_path, int part) {
    std::ifstream in(part_path, std::ios::binary);
    std::string prefix = "p";
    prefix += std::to_string(part);
    prefix += '_';
    std::vector<char> buffer(std::size_t{1} << 24);
    std::string rewritten;
    char previous = '\0';
    bool first_byte = true;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        rewritten.clear();
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (first_byte) {  // the part's own '{'
                first_byte = false;
            } else if (c == '"' && (previous == '{' || previous == ',')) {
                rewritten += '"';
                rewritten += prefix;
            } else if (c != '}' && c != '\n') {
                rewritten += c;
            }
            previous = c;
        }
        out << rewritten;
    }
}

// Joins the parts into one object and removes them; true when every part was there and the
// whole object was written.
bool join_parts(const fs::path& folder, const fs::path& database) {
    std::ofstream out(database, std::ios::binary);
    out << '{';
    for (int part = 0; part < part_count; ++part) {
        const fs::path part_path = folder / ("part" + std::to_string(part));
        if (!fs::exists(part_path)) return false;
        if (part > 0) out << ',';
        append_part(out, part_path, part);
        fs::remove(part_path);
    }
    out << '}';
    out.flush();
    return out.good();
}

// The first ord ID of the first part as it stands in the joined file.
std::string first_ord_id(const fs::path& folder) {
    std::ifstream in(folder / "part0", std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::size_t open = head.find('"');
    const std::size_t close = head.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return "";
    std::string ord_id = "p0_";
    ord_id.append(head, open + 1, close - open - 1);
    return ord_id;
}

TEST(LargeDatabase, QueryStaysWithinTheMemoryTarget) {
#ifdef KINVIEW_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory would blur the figure; runs in the release build";
#endif
    const char* switch_on = std::getenv("KINVIEW_LARGE_TESTS");
    if (switch_on == nullptr || std::string(switch_on) != "1") {
        GTEST_SKIP() << "set KINVIEW_LARGE_TESTS=1 to run (about a minute, 2 GB of disk in /tmp)";
    }
    if (!fs::exists(KINVIEW_GEN_DB)) {
        GTEST_SKIP() << "no database generator at " << KINVIEW_GEN_DB;
    }

    const test_support::ScratchFolder scratch;  // removed with its files however the test ends
    const fs::path& folder = scratch.path;

    const auto generation_start = std::chrono::steady_clock::now();
    std::ostringstream command;
    for (int part = 0; part < part_count; ++part) {
        command << "python3 '" << KINVIEW_GEN_DB << "' --pictures " << pictures_per_part
                << " --hash-len 64 --alphabet hex --numeric-ids --quiet --no-meta --seed "
                << part + 1 << " '" << (folder / ("part" + std::to_string(part))).string()
                << "' & ";
    }
    command << "wait";
    ASSERT_EQ(std::system(command.str().c_str()), 0);
    const fs::path database = folder / "large.json";
    const std::string ord_id = first_ord_id(folder);
    ASSERT_NE(ord_id, "") << "the generator made no readable " << folder / "part0";
    const pid_t joiner = fork();
    ASSERT_GE(joiner, 0);
    if (joiner == 0) _exit(join_parts(folder, database) ? 0 : 1);
    int join_status = 0;
    ASSERT_EQ(waitpid(joiner, &join_status, 0), joiner);
    ASSERT_TRUE(WIFEXITED(join_status) && WEXITSTATUS(join_status) == 0)
        << "joining the generated parts failed";
    const auto file_size = static_cast<double>(fs::file_size(database));
    ASSERT_GT(file_size, 1e9);
    const double generation_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - generation_start).count();

    const auto query_start = std::chrono::steady_clock::now();
    const ChildRun result =
        run_child(KINVIEW_PROGRAM, {"-p", database.string(), "-o", ord_id, "-t", "20"});
    const double query_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - query_start).count();
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    // The reference picture scores its whole hash; only an equal hash can tie with it.
    EXPECT_TRUE(result.standard_output.starts_with("[{\"ord_id\":\"")) << result.standard_output;
    EXPECT_NE(result.standard_output.find("{\"ord_id\":\"" + ord_id + "\",\"match_sum\":64}"),
              std::string::npos)
        << result.standard_output;
    std::size_t records = 0;
    for (std::size_t at = 0;
         (at = result.standard_output.find("match_sum", at)) != std::string::npos; ++at)
        ++records;
    EXPECT_EQ(records, 20u);

    const double peak = static_cast<double>(result.peak_memory_kib) * 1024;
    // The program itself and its libraries are part of the resident set; 20 records are a
    // few kilobytes.
    const double target = 16.0 * 1024 * 1024;
    std::cout << "database " << file_size / 1e6 << " MB (generated in " << generation_seconds
              << " s); query " << query_seconds << " s, peak memory " << peak / 1e6
              << " MB = " << peak / file_size << " x the file; target " << target / 1e6 << " MB\n";
    EXPECT_LE(peak, target);
}

// A 4.4 GB database with junk at its end is reported with the junk's column, in the same few
// megabytes: the fault comes from one pass in a fixed buffer, not from loading the file.
TEST(LargeDatabase, FaultAtTheEndStaysWithinTheMemoryTarget) {
#ifdef KINVIEW_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory would blur the figure; runs in the release build";
#endif
    const char* switch_on = std::getenv("KINVIEW_LARGE_TESTS");
    if (switch_on == nullptr || std::string(switch_on) != "1") {
        GTEST_SKIP() << "set KINVIEW_LARGE_TESTS=1 to run (4.4 GB of disk in /tmp for a moment)";
    }
    const test_support::ScratchFolder scratch;  // removed with its files however the test ends
    const fs::path& folder = scratch.path;
    // 80-byte members: a name of eight digits and a hash of 64 hex digits.
    const std::string member =
        R"("12345678":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)";
    const std::uintmax_t members = 55000000;
    const fs::path database = folder / "late_junk.json";
    test_support::write_large_file(database, "{", member, members, "\"end\":\"a\"} x");
    const std::uintmax_t junk_column = 1 + members * member.size() + 12;

    const auto query_start = std::chrono::steady_clock::now();
    const ChildRun result = run_child(KINVIEW_PROGRAM, {"-p", database.string(), "-f", "0123"});
    const double query_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - query_start).count();
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.standard_error,
              "kinview: Unable to parse JSON: trailing characters at line 1 column " +
                  std::to_string(junk_column) + "\n");
    const double peak = static_cast<double>(result.peak_memory_kib) * 1024;
    const double file_size = static_cast<double>(fs::file_size(database));
    const double target = 16.0 * 1024 * 1024;
    std::cout << "faulty database " << file_size / 1e6 << " MB; report in " << query_seconds
              << " s, peak memory " << peak / 1e6 << " MB; target " << target / 1e6 << " MB\n";
    EXPECT_LE(peak, target);
}

}  // namespace
}  // namespace kinview::faults
