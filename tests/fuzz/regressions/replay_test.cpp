// Replays the checked-in seed corpus and every input a fuzzer found (regressions/<target>/)
// through the fuzz targets' checks, so that each finding stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.hpp"

namespace kinview::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
    std::string_view name;
    void (*check)(std::string_view);
};

// A name is also the target's folder under corpus and regressions and the suffix of its test's
// name, so it must keep to letters, digits and underscores.
constexpr Target targets[] = {
    {"json_reader", check_json_reader},   {"get_matches", check_get_matches},
    {"stream_query", check_stream_query}, {"matching_positions", check_matching_positions},
    {"command_line", check_command_line},
};

// Binary mode and stream buffer iterators keep every byte, including whitespace and zeros.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> inputs_of(std::string_view target) {
    std::vector<fs::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path directory = fs::path(KINVIEW_FUZZ_FOLDER) / folder / target;
        // directory_iterator throws on a missing folder, so a target without recorded regressions
        // is skipped here.
        if (!fs::is_directory(directory)) continue;
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    return inputs;
}

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, HoldEveryProperty) {
    const std::vector<fs::path> inputs = inputs_of(GetParam().name);
    // Without this, a target with no files would pass having checked nothing.
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
    for (const fs::path& input : inputs) {
        // Caught per input, so one violation is recorded with its path and the remaining inputs
        // still run. The string from read_file lives until the check returns, which keeps the view
        // passed to it valid.
        try {
            GetParam().check(read_file(input));
        } catch (const PropertyViolation& violation) {
            ADD_FAILURE() << input << ": " << violation.what;
        }
    }
}

// Makes one test per target, named after it rather than numbered.
INSTANTIATE_TEST_SUITE_P(EachTarget, FuzzInputs, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kinview::fuzz
