// The calls a C caller makes through get_matches_c: argument checks and their order, empty
// versus absent, the count's sign extension, the returned block and failure reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "entry_point.hpp"
#include "support/scratch_folder.hpp"

namespace kinview_test {

using kinview::test_support::ScratchFolder;
namespace {

// Scores count the positions where two pictures agree, over the shorter length: against `a`, `b`
// differs only at its third character and scores 3, `c` scores 0, and `d` scores 2 because it has
// just two characters. `e` holds a number instead of a string, so no ranking lists it, and naming
// it as the reference is an error. Changing an entry changes the expected lists in the tables
// below.
constexpr const char* pictures = R"({"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5})";

// The block belongs to the caller and is released with `free`, so `unique_ptr` needs this deleter
// in place of its default `delete`. It is not run for a null block.
struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

struct Outcome {
    Block block;         // null when the call failed
    std::string errors;  // what the call wrote to standard error
};

// Capturing starts just before the call, and the block gets its owner at once. The braces evaluate
// left to right, so the block is moved out first and the capture is then ended, which keeps later
// output of the test out of `errors`.
Outcome call(const std::string& path, const char* ord_id, const char* file_hash, int top_n) {
    testing::internal::CaptureStderr();
    Block block{entry_point()(path.c_str(), ord_id, file_hash, top_n)};
    return {std::move(block), testing::internal::GetCapturedStderr()};
}

// The block holds the text and one NUL byte, no more. Plain malloc rounds sizes up, but
// AddressSanitizer's allocator reports the exact size asked for.
void expect_exact_block(const char* block) {
    const std::size_t length = std::strlen(block);
#if defined(__SANITIZE_ADDRESS__)
    // For the list `[]` the length is 2, so the block must be 3 bytes.
    EXPECT_EQ(malloc_usable_size(const_cast<char*>(block)), length + 1);
#else
    // Only a lower bound holds here, since a request for 3 bytes may be given a larger chunk.
    EXPECT_GE(malloc_usable_size(const_cast<char*>(block)), length + 1);
#endif
}

class EntryPoint : public testing::Test {
  protected:
    // Must stay above `database`: members are initialised in declaration order, and the next
    // initialiser writes into this folder. GoogleTest builds a fresh fixture for each test, so a
    // test may rewrite its database without affecting another.
    ScratchFolder folder;
    std::string database = folder.write("pictures.json", pictures);
};

// An empty ord ID or file hash is how a C caller leaves it out.
struct SuccessCase {
    const char* name = "";
    const char* ord_id = "";
    const char* file_hash = "";
    int top_n = 0;
    const char* expected = "";
};

// Ties come in ascending ord ID order: `abyy` scores 2 against `a`, `b` and `d`, and a count of 2
// keeps `a` and `b`. The multibyte hash scores 3 against `abcd` because its first two bytes form
// one character, leaving `bcd` aligned; its literal is split so that the hex escape does not
// swallow the `b`. The smallest int is written as a subtraction because 2147483648 does not fit an
// int. The last case shows that an unknown ord ID does not fall back to the file hash, although
// that hash would match.
const SuccessCase success_cases[] = {
    {.name = "ord_id_ranks_every_string_picture",
     .ord_id = "a",
     .top_n = 4,
     .expected = R"([{"ord_id":"a","match_sum":4},{"ord_id":"b","match_sum":3},)"
                 R"({"ord_id":"d","match_sum":2},{"ord_id":"c","match_sum":0}])"},
    {.name = "empty_ord_id_is_absent_so_the_file_hash_governs",
     .file_hash = "abyy",
     .top_n = 2,
     .expected = R"([{"ord_id":"a","match_sum":2},{"ord_id":"b","match_sum":2}])"},
    {.name = "ord_id_governs_when_both_are_given",
     .ord_id = "c",
     .file_hash = "abcd",
     .top_n = 1,
     .expected = R"([{"ord_id":"c","match_sum":4}])"},
    {.name = "multibyte_file_hash_passes_the_check",
     .file_hash = "\xc3\xa9"
                  "bcd",
     .top_n = 1,
     .expected = R"([{"ord_id":"a","match_sum":3}])"},
    {.name = "top_n_zero_gives_the_empty_list", .ord_id = "a", .top_n = 0, .expected = "[]"},
    {.name = "top_n_minus_one_keeps_the_whole_ranking",
     .file_hash = "zzzz",
     .top_n = -1,
     .expected = R"([{"ord_id":"c","match_sum":4},{"ord_id":"a","match_sum":0},)"
                 R"({"ord_id":"b","match_sum":0},{"ord_id":"d","match_sum":0}])"},
    {.name = "int_min_keeps_the_whole_ranking_too",
     .ord_id = "d",
     .top_n = -2147483647 - 1,
     .expected = R"([{"ord_id":"a","match_sum":2},{"ord_id":"b","match_sum":2},)"
                 R"({"ord_id":"d","match_sum":2},{"ord_id":"c","match_sum":0}])"},
    {.name = "ord_id_the_database_lacks_gives_the_empty_list",
     .ord_id = "q",
     .file_hash = "abcd",
     .top_n = -1,
     .expected = "[]"},
};

// Test names show the case's name rather than its bytes.
void PrintTo(const SuccessCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture to the table, so every row runs with its own folder and database.
class Succeeds : public EntryPoint, public testing::WithParamInterface<SuccessCase> {};

TEST_P(Succeeds, ReturnsTheMatchListInAnExactBlock) {
    const SuccessCase& c = GetParam();
    const Outcome outcome = call(database, c.ord_id, c.file_hash, c.top_n);
    // Stops the test here on null, because the lines below read through the pointer; the captured
    // report then explains the failure.
    ASSERT_NE(outcome.block, nullptr) << outcome.errors;
    EXPECT_STREQ(outcome.block.get(), c.expected);
    expect_exact_block(outcome.block.get());
    // A successful call must leave standard error empty.
    EXPECT_EQ(outcome.errors, "");
}

// The case name becomes part of the test name, so names must be unique within the table and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Queries, Succeeds, testing::ValuesIn(success_cases),
                         [](const auto& info) { return std::string{info.param.name}; });

struct FailureCase {
    const char* name = "";
    const char* path = nullptr;  // null: the fixture's database
    const char* ord_id = "";
    const char* file_hash = "";
    int top_n = 5;  // most failures come whatever the count
    // Given without its line feed, which the test adds before comparing.
    const char* report = "";
};

// In `a\xe2\x82z` the `a` is valid, and `\xe2\x82` starts a three-byte sequence that `z` cannot
// finish: 1 valid byte, then 2 invalid ones. In the surrogate, `\xa0` may not follow `\xed`, so
// only 1 byte is reported. A sequence is called incomplete when the text ends inside it. The
// `missing_database` row gives neither ord ID nor file hash and still expects the open error, so
// opening the file comes before the check that one of them is present.
const FailureCase failure_cases[] = {
    {.name = "empty_ord_id_and_file_hash_are_both_absent",
     .report = "No ord ID or file hash provided"},
    {.name = "empty_path_is_passed_on",
     .path = "",
     .ord_id = "a",
     .report = "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
    {.name = "missing_database",
     .path = "/nonexistent/pictures.json",
     .report = "Unable to open the file: No such file or directory (os error 2, ENOENT)"},
    {.name = "non_string_reference_picture", .ord_id = "e", .report = "Hash is not string"},
    {.name = "path_with_a_lone_ff_byte",
     .path = "\xff",
     .ord_id = "a",
     .report = "Invalid json file string: 0 valid bytes, then an invalid sequence of 1 byte"},
    {.name = "ord_id_ending_inside_a_sequence",
     .ord_id = "\xc3",
     .report = "Invalid ord ID string: 0 valid bytes, then an incomplete sequence"},
    {.name = "ord_id_lone_ff_byte",
     .ord_id = "\xff",
     .report = "Invalid ord ID string: 0 valid bytes, then an invalid sequence of 1 byte"},
    {.name = "ord_id_with_two_valid_bytes_first",
     .ord_id = "ab\xff",
     .report = "Invalid ord ID string: 2 valid bytes, then an invalid sequence of 1 byte"},
    {.name = "file_hash_with_a_broken_three_byte_sequence",
     .file_hash = "a\xe2\x82z",
     .report = "Invalid file hash string: 1 valid bytes, then an invalid sequence of 2 bytes"},
    {.name = "file_hash_with_a_surrogate",
     .file_hash = "\xed\xa0\x80",
     .report = "Invalid file hash string: 0 valid bytes, then an invalid sequence of 1 byte"},
    // The first invalid argument in the order path, ord ID, file hash is the one reported,
    // before the file is touched and whatever the count.
    {.name = "path_is_checked_before_ord_id_and_file_hash",
     .path = "/nonexistent/\xc3",
     .ord_id = "\xff",
     .file_hash = "\xff",
     .top_n = -1,
     .report = "Invalid json file string: 13 valid bytes, then an incomplete sequence"},
    {.name = "ord_id_is_checked_before_file_hash",
     .path = "/nonexistent/pictures.json",
     .ord_id = "\xff",
     .file_hash = "\xc3",
     .top_n = 0,
     .report = "Invalid ord ID string: 0 valid bytes, then an invalid sequence of 1 byte"},
    {.name = "file_hash_is_checked_before_the_file_is_opened",
     .path = "/nonexistent/pictures.json",
     .file_hash = "\xc3",
     .top_n = 0,
     .report = "Invalid file hash string: 0 valid bytes, then an incomplete sequence"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of `FailureCase`.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class Fails : public EntryPoint, public testing::WithParamInterface<FailureCase> {};

TEST_P(Fails, ReturnsNullAndWritesOneReportLine) {
    const FailureCase& c = GetParam();
    // Only null selects the fixture's database; an empty path stays empty and reaches the library,
    // which one of the cases relies on.
    const std::string path = c.path == nullptr ? database : c.path;
    const Outcome outcome = call(path, c.ord_id, c.file_hash, c.top_n);
    EXPECT_EQ(outcome.block, nullptr);
    // Compares the whole captured text, so a second line or a missing line feed fails the test
    // too.
    EXPECT_EQ(outcome.errors, std::string{c.report} + "\n");
}

INSTANTIATE_TEST_SUITE_P(Queries, Fails, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string{info.param.name}; });

TEST_F(EntryPoint, PathThatIsNotUtf8FailsEvenWhenTheFileExists) {
    const std::string path = folder.write("\xff", pictures);
    const Outcome outcome = call(path, "a", "", 1);
    EXPECT_EQ(outcome.block, nullptr);
    // The file name is the single byte `\xff` at the end of the path, so everything before it
    // counts as valid. The folder's location varies, hence the computed number.
    EXPECT_EQ(outcome.errors, "Invalid json file string: " + std::to_string(path.size() - 1) +
                                  " valid bytes, then an invalid sequence of 1 byte\n");
}

TEST_F(EntryPoint, NullArgumentIsReportedInsteadOfCrashing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(entry_point()(database.c_str(), nullptr, "", 1), nullptr);
    // Null is not treated like an empty string: an empty ord ID counts as absent, while a null one
    // is reported as invalid.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid ord ID string: null pointer\n");
}

TEST_F(EntryPoint, TwoCallsGiveTwoBlocksFreedIndependently) {
    char* first = entry_point()(database.c_str(), "b", "", 2);
    char* second = entry_point()(database.c_str(), "b", "", 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Distinct addresses alone would not show independence, so the first block is freed before the
    // second is read and then freed in turn.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, second);
    std::free(first);
    EXPECT_STREQ(second, R"([{"ord_id":"b","match_sum":4},{"ord_id":"a","match_sum":3}])");
    std::free(second);
}

TEST_F(EntryPoint, ALargeMatchListComesInOneExactBlock) {
    // Far more than the encoder hands out at once.
    std::string large = "{";
    std::string expected = "[";
    // All names have six digits, from `picture100000` to `picture129999`, so byte order equals
    // numeric order. Every picture scores 2 against `ab`, and the tie order therefore matches the
    // order in which `expected` is built. Each entry takes 40 characters; with 29999 commas and
    // two brackets the list is 1230001 characters long.
    for (int i = 0; i < 30000; ++i) {
        const std::string name = "picture" + std::to_string(100000 + i);
        large += (i == 0 ? "\"" : ",\"") + name + "\":\"ab\"";
        expected += (i == 0 ? "{\"ord_id\":\"" : ",{\"ord_id\":\"") + name + "\",\"match_sum\":2}";
    }
    const std::string path = folder.write("large.json", large + "}");
    const Outcome outcome = call(path, "", "ab", 30000);
    ASSERT_NE(outcome.block, nullptr) << outcome.errors;
    EXPECT_EQ(std::string(outcome.block.get()), expected + "]");
    expect_exact_block(outcome.block.get());
}

TEST_F(EntryPoint, EveryCallRereadsTheDatabase) {
    Block before{entry_point()(database.c_str(), "", "zz", 1)};
    // Replaces the content under the same path, so a result remembered by path would show up as
    // `c` again. In the new content `y` scores 2 and `x` scores 1, and the count of 1 keeps `y`.
    folder.write("pictures.json", R"({"y":"zz","x":"az"})");
    Block after{entry_point()(database.c_str(), "", "zz", 1)};
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // Read only after the second call, which must not have disturbed the first call's block.
    EXPECT_STREQ(before.get(), R"([{"ord_id":"c","match_sum":2}])");
    EXPECT_STREQ(after.get(), R"([{"ord_id":"y","match_sum":2}])");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(EntryPoint, RunningOutOfMemoryIsAFailureToo) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
}
#else
// 0 when the call returned NULL, 1 when it returned a result, 2 when the limit failed.
int call_with_little_memory(GetMatchesC function, const std::string& path) {
    // Sets both the soft and the hard limit to 256 MiB. This affects the whole process, so the
    // function must run only in a process that is about to end.
    const rlimit limit{std::size_t{256} << 20, std::size_t{256} << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    return function(path.c_str(), "a", "", 1) == nullptr ? 0 : 1;
}

TEST_F(EntryPoint, RunningOutOfMemoryIsAFailureToo) {
    // Sound, so the loading path reads it (a top-level array, which the stream leaves to it),
    // and too large to read whole in 256 MiB. (A faulty file is reported in a few megabytes.)
    const std::string huge = folder.file("huge.json");
    kinview::test_support::write_large_file(huge, "[\"", "a", std::uintmax_t{320} << 20, "\"]");
    const GetMatchesC function = entry_point();  // loaded before the limit applies
    // `EXPECT_EXIT` runs the statement in a child process, so the limit never reaches the other
    // tests. `_Exit` passes the result on as the exit status without running exit handlers; a
    // status of 1 or 2 fails the test. `Eq` requires the child's standard error to be exactly this
    // line, where a plain string would be taken as a pattern.
    EXPECT_EXIT(std::_Exit(call_with_little_memory(function, huge)), testing::ExitedWithCode(0),
                testing::Eq("Out of memory\n"));
}
#endif

}  // namespace
}  // namespace kinview_test
