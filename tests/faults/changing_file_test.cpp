// The built kinview and libkinview on a database that is rewritten in place while they read
// it: every answer is the one that some version of the file gives, or the report that the
// file kept changing, never a mix of versions.
//
// The changes come from a preloaded library (changing_file.cpp) that rewrites the file between
// two reads of it, at exactly the reads a case names; a last test rewrites it from a thread of
// its own, as another program would, while queries run.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using test_support::ChildOptions;
using test_support::ChildRun;
using test_support::read_file;
using test_support::run_child;
using test_support::ScratchFolder;
using test_support::write_file;

namespace fs = std::filesystem;

const std::string changed_report =
    "Unable to read the file content: the file changed while it was read";

// Pictures 1..count with hashes of `length` characters over "abcd"; version `shift` gives
// picture k the hash that picture k + shift has in version 0, so that every version has the
// size of the first and ranks differently.
std::string shifted_database(int count, int length, int shift) {
    std::vector<std::string> hashes;
    std::uint32_t state = 2463534242u;
    for (int picture = 0; picture < count; ++picture) {
        std::string hash;
        for (int position = 0; position < length; ++position) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            hash += "abcd"[state % 4];
        }
        hashes.push_back(hash);
    }
    std::string text = "{";
    for (int picture = 0; picture < count; ++picture) {
        if (picture > 0) text += ',';
        text += '"' + std::to_string(picture + 1) + "\":\"" +
                hashes[static_cast<std::size_t>((picture + shift) % count)] + '"';
    }
    return text + "}";
}

enum class Caller { program, library, index_run };

// What a caller gives for one database: its exit status, what it printed (or, for an index
// run, the result file's content, empty when there is none) and its standard error.
struct Outcome {
    int status = -1;
    std::string output;
    std::string error;
    bool operator==(const Outcome&) const = default;
    auto operator<=>(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "status " << outcome.status << ", output \"" << outcome.output.substr(0, 120)
         << "\", error \"" << outcome.error << '"';
}

class ChangingFile : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    const std::string reference = shifted_database(40, 64, 0).substr(6, 64);  // picture 1's hash
    std::vector<std::string> versions;

    void SetUp() override {
        versions.push_back(scratch.write("first.json", shifted_database(40, 64, 0)));
        versions.push_back(scratch.write("second.json", shifted_database(40, 64, 17)));
    }

    Outcome call(Caller caller, const std::string& database, const std::vector<std::string>& query,
                 ChildOptions options = {}) {
        options.working_directory = scratch.path;
        if (caller == Caller::library) {
            const std::string ord_id = query[0] == "-o" ? query[1] : "";
            const std::string file_hash = query[0] == "-f" ? query[1] : "";
            const ChildRun run =
                run_child(KINVIEW_DLOPEN_QUERY,
                          {KINVIEW_LIBRARY, database, ord_id, file_hash, "20"}, options);
            return {run.exit_status, run.standard_output, run.standard_error};
        }
        std::vector<std::string> arguments{"-p", database};
        arguments.insert(arguments.end(), query.begin(), query.end());
        if (caller == Caller::program) {
            const ChildRun run = run_child(KINVIEW_PROGRAM, arguments, options);
            return {run.exit_status, run.standard_output, run.standard_error};
        }
        const fs::path result = scratch.path / "result.txt";
        fs::remove(result);
        arguments.insert(arguments.end(), {"--index", "-r", result.string()});
        const ChildRun run = run_child(KINVIEW_PROGRAM, arguments, options);
        return {run.exit_status, fs::exists(result) ? read_file(result) : "", run.standard_error};
    }
};

TEST_F(ChangingFile, AnswersFromOneVersionOrReportsTheChange) {
    struct Case {
        const char* name = "";
        Caller caller = Caller::program;
        std::vector<std::string> query{};  // reference: picture 1's hash or ord ID
        long changes_after_pread = 0;      // the streaming pass's reads
        long changes_after_read = 0;       // the whole-file reads
        bool keeps_changing = false;
    };
    const std::vector<std::string> by_hash{"-f", reference};
    const std::vector<std::string> by_ord_id{"-o", "1"};
    const Case cases[] = {
        {.name = "the stream sees a change and hands over to the loading path",
         .query = by_hash,
         .changes_after_pread = 1},
        {.name = "the same for a reference by ord ID, guessed from the file's end",
         .query = by_ord_id,
         .changes_after_pread = 1},
        {.name = "the loading path after the handover meets two changes and reads again",
         .query = by_hash,
         .changes_after_pread = 1,
         .changes_after_read = 2},
        {.name = "a file that keeps changing is reported",
         .query = by_ord_id,
         .changes_after_pread = 1000,
         .changes_after_read = 1000,
         .keeps_changing = true},
        {.name = "the library reads again",
         .caller = Caller::library,
         .query = by_ord_id,
         .changes_after_pread = 1,
         .changes_after_read = 2},
        {.name = "the library reports a file that keeps changing",
         .caller = Caller::library,
         .query = by_hash,
         .changes_after_pread = 1000,
         .changes_after_read = 1000,
         .keeps_changing = true},
        {.name = "the index run's stream sees a change and hands over to the loading path, "
                 "which reads again",
         .caller = Caller::index_run,
         .changes_after_pread = 1,
         .changes_after_read = 2},
        {.name = "the index run reports a file that keeps changing and writes nothing",
         .caller = Caller::index_run,
         .changes_after_pread = 1000,
         .changes_after_read = 1000,
         .keeps_changing = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> of_version;
        for (const std::string& version : versions)
            of_version.push_back(call(c.caller, version, c.query));
        ASSERT_NE(of_version[0], of_version[1]) << "the versions must answer differently";
        ASSERT_EQ(of_version[0].status, 0) << of_version[0].error;

        const std::string database = scratch.write("live.json", read_file(versions[0]));
        const fs::path report = scratch.path / "changes.txt";
        ChildOptions options;
        options.environment = {
            "LD_PRELOAD=" KINVIEW_CHANGING_FILE_SHIM, "KINVIEW_CHANGING_FILE=" + database,
            "KINVIEW_CHANGE_VERSIONS=" + versions[0] + ":" + versions[1],
            "KINVIEW_CHANGE_PIECE=1024",  // each pass over the file takes three reads
            "KINVIEW_CHANGES_AFTER_PREAD=" + std::to_string(c.changes_after_pread),
            "KINVIEW_CHANGES_AFTER_READ=" + std::to_string(c.changes_after_read),
            "KINVIEW_CHANGE_REPORT=" + report.string(),
            // the shim is loaded before a sanitizer runtime that wants to be first
            "ASAN_OPTIONS=verify_asan_link_order=0"};
        const Outcome outcome = call(c.caller, database, c.query, options);
        long rewrites = 0;
        long reads = 0;
        std::ifstream(report) >> rewrites >> reads;

        if (c.keeps_changing) {
            const bool program = c.caller != Caller::library;
            const Outcome expected{program ? 101 : 1, "",
                                   (program ? "kinview: " : "") + changed_report + "\n"};
            EXPECT_EQ(outcome, expected);
            EXPECT_GT(rewrites, 3) << "every read must have met a change";
            continue;
        }
        EXPECT_EQ(rewrites, c.changes_after_pread + c.changes_after_read)
            << "some changes never happened, so the case proves less than it says";
        EXPECT_GT(reads, rewrites) << "the changes must fall between reads";
        // Each rewrite k leaves version k modulo 2.
        EXPECT_EQ(outcome, of_version[static_cast<std::size_t>(rewrites % 2)]);
    }
}

// As another program would: a thread rewrites the file in place, one version after the other
// in one write each, for as long as the queries run. Which answers come is up to the timing;
// that each is a version's own is not.
TEST_F(ChangingFile, QueriesDuringContinualRewritesAnswerFromOneVersion) {
    // A write under way when a read begins is waited for through the file system's lock,
    // which these two take for a seek for data; elsewhere such a write can go unseen.
    struct statfs file_system {};
    ASSERT_EQ(statfs(scratch.path.c_str(), &file_system), 0);
    if (file_system.f_type != EXT4_SUPER_MAGIC && file_system.f_type != TMPFS_MAGIC) {
        GTEST_SKIP() << "the scratch folder is on neither ext4 nor tmpfs";
    }
    // Large enough that a read of it takes about as long as a write of it.
    const std::vector<std::string> contents{shifted_database(6000, 64, 0),
                                            shifted_database(6000, 64, 101),
                                            shifted_database(6000, 64, 202)};
    const std::vector<std::string> version_paths{scratch.write("big_first.json", contents[0]),
                                                 scratch.write("big_second.json", contents[1]),
                                                 scratch.write("big_third.json", contents[2])};
    const std::vector<std::vector<std::string>> queries{{"-f", contents[0].substr(6, 64)},
                                                        {"-o", "7", "-t", "5"}};
    std::set<std::pair<std::size_t, Outcome>> answers;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        for (const std::string& path : version_paths) {
            const Outcome outcome = call(Caller::program, path, queries[q]);
            ASSERT_EQ(outcome.status, 0) << outcome.error;
            answers.insert({q, outcome});
        }
    }
    ASSERT_EQ(answers.size(), queries.size() * contents.size()) << "versions must differ";

    const std::string database = scratch.write("live.json", contents[0]);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int file = open(database.c_str(), O_WRONLY);
        for (std::size_t k = 1; !stop.load(); ++k) {
            const std::string& content = contents[k % contents.size()];
            ASSERT_EQ(pwrite(file, content.data(), content.size(), 0),
                      static_cast<ssize_t>(content.size()));
        }
        close(file);
    });
    const Outcome changed{101, "", "kinview: " + changed_report + "\n"};
    int answered = 0;
    int reported = 0;
    for (int run = 0; run < 300; ++run) {
        const std::size_t q = static_cast<std::size_t>(run) % queries.size();
        const Outcome outcome = call(Caller::program, database, queries[q]);
        if (outcome == changed) {
            ++reported;
            continue;
        }
        EXPECT_TRUE(answers.contains({q, outcome}))
            << "run " << run << ": an answer no version gives: " << testing::PrintToString(outcome);
        ++answered;
    }
    stop.store(true);
    writer.join();
    std::cout << answered << " answers from one version, " << reported
              << " reports of a changing file\n";
}

}  // namespace
}  // namespace kinview::faults
