// Scoring against a plain decode-and-compare count, and the equal-byte kernels against each
// other on buffers of exactly their length (so any read past the end is a sanitizer report).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "fuzz/reference_model.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/utf8.hpp"

namespace kinview::fuzz {

namespace {

void check_kernels(std::string_view input) {
    const std::size_t half = input.size() / 2;
    const std::vector<char> a(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<char> b(input.begin() + static_cast<std::ptrdiff_t>(half), input.end());
    const std::size_t length = std::min(a.size(), b.size());
    // Several starting offsets, so the vector loads meet every alignment and every tail length.
    for (std::size_t offset = 0; offset < std::min<std::size_t>(length + 1, 4); ++offset) {
        const char* left = a.data() + offset;
        const char* right = b.data() + offset;
        const std::size_t count = length - offset;
        const std::uint64_t plain = count_equal_bytes_plain(left, right, count);
        std::uint64_t by_loop = 0;
        for (std::size_t i = 0; i < count; ++i)
            by_loop += left[i] == right[i] ? 1 : 0;
        require(plain == by_loop, "the plain kernel miscounts");
        require(count_equal_bytes_portable(left, right, count) == plain, "portable kernel differs");
        if (processor_runs(VectorLevel::avx2)) {
            require(count_equal_bytes_avx2(left, right, count) == plain, "AVX2 kernel differs");
        }
        require(count_equal_bytes(processor_vector_level(), left, right, count) == plain,
                "the chosen kernel differs");
    }
}

// The longest well-formed prefix, copied into a buffer of exactly its size.
std::string well_formed_prefix(std::string_view text) {
    return std::string(text.substr(0, check_utf8(text).valid_up_to));
}

}  // namespace

void check_matching_positions(std::string_view input) {
    check_kernels(input);

    const std::size_t separator = std::min(input.find('\xFF'), input.size());
    const std::string reference = well_formed_prefix(input.substr(0, separator));
    const std::string candidate =
        well_formed_prefix(separator < input.size() ? input.substr(separator + 1) : "");
    const std::uint64_t expected = plain_matching_positions(reference, candidate);
    require(count_matching_positions(reference, candidate) == expected,
            "count_matching_positions differs from the plain count");
    require(count_matching_positions(candidate, reference) == expected,
            "count_matching_positions is not symmetric");
    require(count_matching_code_points(reference, candidate) == expected,
            "count_matching_code_points differs from the plain count");
}

}  // namespace kinview::fuzz
