#include "get_matches/common/large_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kinview {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// Small blocks, the threshold and large ones of odd sizes: each is usable to its last byte,
// and a large one starts on a huge-page boundary.
TEST(LargeMemory, BlocksOfEverySizeAreUsableWhole) {
    for (const std::size_t bytes :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, (std::size_t{1} << 20) - 1,
          std::size_t{1} << 20, huge_page, 3 * huge_page + 17}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(allocate_large(bytes));
        ASSERT_NE(block, nullptr);
        if (bytes >= (std::size_t{1} << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % huge_page, 0u);
        }
        if (bytes != 0) {
            std::memset(block, 0xA5, bytes);
            EXPECT_EQ(block[bytes - 1], 0xA5);
        }
        release_large(block, bytes);
    }
}

TEST(LargeMemory, VectorsKeepWhatTheyAreGiven) {
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> numbers(3, 7);
    numbers.push_back(9);
    numbers.resize(400000);  // past the threshold: moved into a large block
    numbers[399999] = 5;
    EXPECT_EQ(numbers[0], 7u);
    EXPECT_EQ(numbers[2], 7u);
    EXPECT_EQ(numbers[3], 9u);
    EXPECT_EQ(numbers[399999], 5u);
}

}  // namespace
}  // namespace kinview
