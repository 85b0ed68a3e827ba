// Queries whose inputs the loading path answers only by holding the whole file, answered by
// the built kinview under an address-space limit set here that the loading path could not
// live in, and byte for byte as the loading path answers them (run in this process, with no
// limit); and a long file hash given to libkinview, called in a forked child under a limit on
// how far its address space may grow. The databases are generated here, in a scratch folder.
//
// A sanitizer reserves terabytes of address space for its own shadow memory, so these run
// only in builds without one.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "get_matches/query/get_matches.hpp"
#include "kinview.h"
#include "support/child_process.hpp"
#include "support/scratch_folder.hpp"

namespace kinview::faults {
namespace {

using namespace std::string_literals;

struct LimitedQuery {
    std::string name;
    std::optional<std::string> ord_id{};
    std::optional<std::string> file_hash{};
    std::uint64_t top_n = 20;
    std::size_t address_space_limit = 0;
};

// kinview under the limit answers what the loading path answers.
void check_limited(const LimitedQuery& q, const std::string& path) {
    const std::string exact = get_matches_exact(path, q.ord_id, q.file_hash, q.top_n) + "\n";
    std::vector<std::string> arguments = {"-p", path, "-t", std::to_string(q.top_n)};
    if (q.ord_id) arguments.insert(arguments.end(), {"-o", *q.ord_id});
    if (q.file_hash) arguments.insert(arguments.end(), {"-f", *q.file_hash});
    test_support::ChildOptions options;
    options.address_space_limit = q.address_space_limit;
    const test_support::ChildRun run = test_support::run_child(KINVIEW_PROGRAM, arguments, options);
    EXPECT_TRUE(run.exited && run.exit_status == 0)
        << q.name << ": status " << run.exit_status << ", " << run.standard_error;
    EXPECT_TRUE(run.standard_output == exact) << q.name << ": not the loading path's answer";
}

std::string hex_hash(std::mt19937& random, std::size_t length) {
    std::string hash;
    hash.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        hash += "0123456789abcdef"[random() % 16];
    return hash;
}

// One of `length` characters, a random 4 KiB repeated: long hashes made fast.
std::string long_hex_hash(std::mt19937& random, std::size_t length) {
    std::string hash = hex_hash(random, 4096);
    while (hash.size() < length)
        hash += hash.substr(0, std::min(hash.size(), length - hash.size()));
    return hash;
}

// A million pictures whose thousand best are overridden late by weaker hashes: far more than
// the bounded ranking's slack, and the loading path needs over 100 MB.
TEST(BoundedMemory, OverridesBeyondTheSlack) {
#ifdef KINVIEW_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    test_support::ScratchFolder folder;
    std::mt19937 random(11);
    const std::string reference = hex_hash(random, 32);
    std::string database = "{";
    database.reserve(std::size_t{40} << 20);
    constexpr int pictures = 1'000'000;
    for (int i = 0; i < pictures; ++i) {
        const std::string hash = i < 1000
                                     ? reference.substr(0, 32 - i % 16) + std::string(i % 16, 'x')
                                     : hex_hash(random, 24);
        database += "\"p"s + std::to_string(i) + "\":\"" + hash + "\",";
    }
    for (int i = 0; i < 1000; ++i)
        database += "\"p"s + std::to_string(i) + "\":" + (i % 3 == 0 ? "null" : "\"zz\"") + ",";
    database += "\"end\":\"" + reference + "\"}";
    const std::string path = folder.write("overridden.json", database);
    database = std::string();
    constexpr std::size_t limit = std::size_t{64} << 20;
    const std::vector<LimitedQuery> queries = {
        {.name = "file hash, top 20", .file_hash = reference, .address_space_limit = limit},
        {.name = "file hash, top 2000",
         .file_hash = reference,
         .top_n = 2000,
         .address_space_limit = limit},
        {.name = "ord ID", .ord_id = "end", .top_n = 100, .address_space_limit = limit},
    };
    for (const LimitedQuery& q : queries)
        check_limited(q, path);
}

// One ASCII hash of 30 MB, as the reference and among the members: compared as bytes, it
// costs a few times its size, where code point keys would take twenty.
TEST(BoundedMemory, LongAsciiHash) {
#ifdef KINVIEW_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    test_support::ScratchFolder folder;
    std::mt19937 random(12);
    constexpr std::size_t length = std::size_t{30} << 20;
    const std::string hash = long_hex_hash(random, length);
    const std::string database = "{\"a\":\"" + hash.substr(0, 5000) + "\",\"big\":\"" + hash +
                                 "\",\"b\":\"" + hash.substr(7, 300) + "\",\"c\":\"x" +
                                 hash.substr(1, 100000) + "\"}";
    const std::string path = folder.write("long.json", database);
    constexpr std::size_t limit = 7 * length + (std::size_t{64} << 20);
    const std::vector<LimitedQuery> queries = {
        {.name = "the long hash as reference", .ord_id = "big", .address_space_limit = limit},
        {.name = "a short reference", .ord_id = "b", .address_space_limit = limit},
        {.name = "a short file hash",
         .file_hash = hash.substr(0, 64),
         .address_space_limit = limit},
    };
    for (const LimitedQuery& q : queries)
        check_limited(q, path);
}

// The bytes of address space this process holds, read without allocating.
std::size_t address_space_bytes() {
    char text[64] = {};
    const int file = open("/proc/self/statm", O_RDONLY);
    if (file < 0) return 0;
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// get_matches_c on `file_hash` in a forked child whose address space may grow by `growth`
// bytes: 0 when it answers `expected`, 1 when it answers something else, 2 when it fails.
int limited_library_query(const std::string& path, const std::string& file_hash,
                          const std::string& expected, std::size_t growth) {
    const pid_t child = fork();
    if (child == 0) {
        const std::size_t held = address_space_bytes();
        const rlimit limit{held + growth, held + growth};
        if (held == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        char* answer = get_matches_c(path.c_str(), "", file_hash.c_str(), 20);
        if (answer == nullptr) _exit(2);
        _exit(expected == answer ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A 96 MB file hash through the library costs the caller's copy and at most 1.2 times more,
// plus a few megabytes: the library holds it once, in the padded memory the query scores on.
TEST(BoundedMemory, LibraryLongFileHash) {
#ifdef KINVIEW_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    test_support::ScratchFolder folder;
    std::mt19937 random(13);
    constexpr std::size_t length = std::size_t{96} << 20;
    const std::string hash = long_hex_hash(random, length);
    std::string database = "{";
    for (int i = 0; i < 20000; ++i)
        database += "\"p"s + std::to_string(i) + "\":\"" + hex_hash(random, 100) + "\",";
    database +=
        "\"near\":\"" + hash.substr(0, 3000) + "\",\"far\":\"x" + hash.substr(1, 999) + "\"}";
    const std::string path = folder.write("library.json", database);
    const std::string expected = get_matches_exact(path, std::nullopt, hash, 20);
    constexpr std::size_t growth = length + length / 5 + (std::size_t{16} << 20);
    EXPECT_EQ(limited_library_query(path, hash, expected, growth), 0)
        << "0: the loading path's answer, 1: another answer, 2: a failure (see its report)";
}

}  // namespace
}  // namespace kinview::faults
