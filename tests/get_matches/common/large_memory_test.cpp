#include "get_matches/common/large_memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "get_matches/database/match_list_json.hpp"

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

// A released tail: a large block keeps what it holds up to `kept` and its page, and reads as
// zero from the next page on; a small block keeps everything.
TEST(LargeMemory, ReleasedTailsKeepTheHeadAndReadAsZero) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {std::size_t{40000}, 3 * huge_page + 17}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(allocate_large(bytes));
        std::memset(block, 0xA5, bytes);
        const std::size_t kept = bytes / 3;
        const std::size_t first_released = (kept + page - 1) / page * page;
        release_tail(block, bytes, kept);
        const bool large = bytes >= (std::size_t{1} << 20);
        EXPECT_EQ(block[0], 0xA5);
        EXPECT_EQ(block[first_released - 1], 0xA5);
        EXPECT_EQ(block[first_released], large ? 0 : 0xA5);
        EXPECT_EQ(block[bytes - 1], large ? 0 : 0xA5);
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

bool resident(const void* page) {
    unsigned char state = 0;
    return ::mincore(const_cast<void*>(page), 4096, &state) == 0 && (state & 1) != 0;
}

bool mapped(const void* page) {
    unsigned char state = 0;
    return ::mincore(const_cast<void*>(page), 4096, &state) == 0 || errno != ENOMEM;
}

// Released in a scope, a block serves the next request that fits, its surplus given back;
// one that does not fit gives back every kept block first, and so does the end of the
// outermost scope.
TEST(KeptLargeBlocks, ReleasedBlocksServeLaterRequestsUntilTheScopeEnds) {
    auto released = [](std::size_t bytes) {
        auto* block = static_cast<char*>(allocate_large(bytes));
        std::memset(block, 1, bytes);
        release_large(block, bytes);
        return block;
    };
    char* block = nullptr;
    char* other = nullptr;
    {
        const KeptLargeBlocks outer;
        {
            const KeptLargeBlocks inner;
            block = released(3 * huge_page);
        }
        char* const taken = static_cast<char*>(allocate_large(huge_page + 1));
        EXPECT_EQ(taken, block);
        EXPECT_FALSE(mapped(block + 2 * huge_page));
        release_large(taken, huge_page + 1);
        EXPECT_TRUE(mapped(block));
        char* const larger = static_cast<char*>(allocate_large(3 * huge_page));
        EXPECT_FALSE(resident(block));  // given back, whether or not mapped afresh there
        release_large(larger, 3 * huge_page);
        other = released(huge_page);
        EXPECT_TRUE(mapped(other));
    }
    EXPECT_FALSE(mapped(other));
}

// Zeroed memory is zeroed whatever the thread keeps: a written block kept for reuse never
// serves it (it goes back first), small or large, through the function or the allocator.
TEST(KeptLargeBlocks, ZeroedMemoryNeverTakesAKeptBlock) {
    const KeptLargeBlocks kept;
    for (const std::size_t bytes : {std::size_t{100}, huge_page, 3 * huge_page + 5}) {
        auto* written = static_cast<char*>(allocate_large(bytes));
        std::memset(written, 1, bytes);
        release_large(written, bytes);
        auto* zeroed = static_cast<char*>(allocate_zeroed_large(bytes));
        EXPECT_TRUE(std::all_of(zeroed, zeroed + bytes, [](char c) { return c == 0; })) << bytes;
        std::memset(zeroed, 1, bytes);
        release_large(zeroed, bytes);
        std::vector<std::uint64_t, ZeroedLargeAllocator<std::uint64_t>> table(bytes / 8 + 1);
        EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](std::uint64_t v) { return v == 0; }))
            << bytes;
    }
}

// The written pages of kept blocks serve a range of fresh memory: the range is usable whole,
// the bytes around its whole pages keep their values, its first whole pages, as many as were
// written, need no first touch, and nothing stays kept: the blocks are gone from where they
// were, and the next large block comes zeroed from the kernel.
TEST(KeptLargeBlocks, WrittenPagesMoveIntoAnotherBlock) {
    constexpr std::size_t page = 4096;
    const KeptLargeBlocks kept;
    constexpr std::size_t written = huge_page + 3 * page;
    auto* donor = static_cast<char*>(allocate_large(2 * huge_page));
    std::memset(donor, 0x5A, written);
    release_large(donor, 2 * huge_page);

    constexpr std::size_t size = 4 * huge_page;
    void* raw = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    auto* target = static_cast<char*>(raw);
    // The range starts and ends inside pages, which are not its own.
    char* const first = target + 100;
    char* const end = target + size - 100;
    target[100] = 'a';
    target[size - 100] = 'z';
    move_kept_pages(first, static_cast<std::size_t>(end - first));
    EXPECT_EQ(target[100], 'a');
    EXPECT_EQ(target[size - 100], 'z');
    for (std::size_t k = 1; k <= written / page; ++k) {
        ASSERT_TRUE(resident(target + k * page)) << "whole page " << k;
    }
    for (std::size_t at = 0; at < 2 * huge_page; at += page) {
        ASSERT_FALSE(mapped(donor + at)) << "kept block's byte " << at;
    }
    std::memset(first, 0x33, static_cast<std::size_t>(end - first));
    EXPECT_EQ(*first, 0x33);
    EXPECT_EQ(end[-1], 0x33);
    ::munmap(raw, size);

    auto* next = static_cast<unsigned char*>(allocate_large(huge_page));
    EXPECT_TRUE(std::all_of(next, next + huge_page, [](unsigned char c) { return c == 0; }));
    release_large(next, huge_page);
}

// A large text takes the kept pages as its room, and its bytes are what is appended; a small
// one takes none, and gives them back first.
TEST(KeptLargeBlocks, ALargeTextTakesTheirPagesAsRoom) {
    const KeptLargeBlocks kept;
    auto* second = static_cast<char*>(allocate_large(huge_page));
    std::memset(second, 0x7F, huge_page);
    release_large(second, huge_page);
    std::string text = reserved_text(3 * huge_page);
    EXPECT_TRUE(text.empty());
    ASSERT_GE(text.capacity(), 3 * huge_page);
    const char* const room = text.data();
    text.append(3 * huge_page, 'b');
    EXPECT_EQ(text.data(), room);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == 'b'; }));

    char* const third = static_cast<char*>(allocate_large(huge_page));
    std::memset(third, 0x7F, huge_page);
    release_large(third, huge_page);
    EXPECT_TRUE(reserved_text(10).empty());
    EXPECT_FALSE(mapped(third));
}

}  // namespace
}  // namespace kinview
