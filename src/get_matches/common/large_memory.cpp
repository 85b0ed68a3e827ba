#include "get_matches/common/large_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kinview {

namespace {
constexpr std::size_t large_threshold = std::size_t{1} << 20;
constexpr std::size_t huge_page = std::size_t{2} << 20;

constexpr std::size_t small_page = 4096;

std::size_t whole_huge_pages(std::size_t bytes) {
    return (bytes + huge_page - 1) & ~(huge_page - 1);
}

struct KeptBlock {
    char* start;
    std::size_t length;  // whole huge pages
};

// A few blocks are enough: a query releases only a handful.
constexpr std::size_t most_kept = 16;

struct Kept {
    int scopes = 0;
    std::size_t count = 0;
    KeptBlock blocks[most_kept];
};

thread_local Kept kept;

void unmap(void* start, std::size_t length) noexcept {
    if (length != 0) ::munmap(start, length);
}

// The kept block that fits `length` most closely; its surplus goes back.
void* take_kept(std::size_t length) noexcept {
    std::size_t best = kept.count;
    for (std::size_t i = 0; i < kept.count; ++i) {
        if (kept.blocks[i].length >= length &&
            (best == kept.count || kept.blocks[i].length < kept.blocks[best].length)) {
            best = i;
        }
    }
    if (best == kept.count) return nullptr;
    const KeptBlock block = kept.blocks[best];
    kept.blocks[best] = kept.blocks[--kept.count];
    unmap(block.start + length, block.length - length);
    return block.start;
}

// How far from its start a block has pages in memory.
std::size_t resident_length(const KeptBlock& block) noexcept {
    constexpr std::size_t pages_per_look = 4096;
    unsigned char resident[pages_per_look];
    std::size_t length = 0;
    for (std::size_t at = 0; at < block.length; at += pages_per_look * small_page) {
        const std::size_t span = std::min(block.length - at, pages_per_look * small_page);
        if (::mincore(block.start + at, span, resident) != 0) return length;
        for (std::size_t page = 0; page < span / small_page; ++page) {
            if (resident[page] & 1) length = at + (page + 1) * small_page;
        }
    }
    return length;
}

}  // namespace

KeptLargeBlocks::KeptLargeBlocks() noexcept {
    ++kept.scopes;
}

KeptLargeBlocks::~KeptLargeBlocks() {
    if (--kept.scopes == 0) release_kept_blocks();
}

void release_kept_blocks() noexcept {
    for (std::size_t i = 0; i < kept.count; ++i)
        unmap(kept.blocks[i].start, kept.blocks[i].length);
    kept.count = 0;
}

void move_kept_pages(void* first, std::size_t bytes) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    auto to = (start + small_page - 1) & ~std::uintptr_t{small_page - 1};
    const std::uintptr_t end = (start + bytes) & ~std::uintptr_t{small_page - 1};
    while (to < end && kept.count != 0) {
        const KeptBlock block = kept.blocks[--kept.count];
        const std::size_t written = resident_length(block);
        const std::size_t moved = std::min<std::size_t>(written, end - to);
        if (moved != 0 && ::mremap(block.start, moved, moved, MREMAP_MAYMOVE | MREMAP_FIXED,
                                   reinterpret_cast<void*>(to)) == MAP_FAILED) {
            // A move that fails late has already unmapped its destination: fresh pages fill
            // that part of the text again.
            ::mmap(reinterpret_cast<void*>(to), moved, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            unmap(block.start, block.length);
            break;
        }
        unmap(block.start + moved, block.length - moved);
        to += moved;
    }
    release_kept_blocks();
}

namespace {

// Fresh pages from the kernel, zeroed, on a huge-page boundary: a block that starts or ends
// inside one would take that part in small pages. The surplus around it goes back at once.
void* map_fresh(std::size_t length) {
    const std::size_t mapped = length + huge_page;
    if (mapped < length) throw std::bad_alloc();
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    const std::size_t head = aligned - start;
    if (head != 0) ::munmap(raw, head);
    if (mapped - head - length != 0) {
        ::munmap(reinterpret_cast<void*>(aligned + length), mapped - head - length);
    }
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages everything still works, just with more page faults.
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

std::size_t large_length(std::size_t bytes) {
    const std::size_t length = whole_huge_pages(bytes);
    if (length < bytes) throw std::bad_alloc();
    return length;
}

}  // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < large_threshold) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    const std::size_t length = large_length(bytes);
    if (kept.count != 0) {
        if (void* block = take_kept(length)) return block;
    }
    // Kept pages go back before fresh ones are mapped, so that no more is in use at once.
    release_kept_blocks();
    return map_fresh(length);
}

void* allocate_zeroed_large(std::size_t bytes) {
    if (bytes < large_threshold) {
        void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    const std::size_t length = large_length(bytes);
    release_kept_blocks();
    return map_fresh(length);
}

void release_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < large_threshold) {
        std::free(block);
    } else if (kept.scopes != 0 && kept.count < most_kept) {
        kept.blocks[kept.count++] = {static_cast<char*>(block), whole_huge_pages(bytes)};
    } else {
        ::munmap(block, whole_huge_pages(bytes));
    }
}

void release_tail(void* block, std::size_t bytes, std::size_t kept) noexcept {
    if (block == nullptr || bytes < large_threshold) return;
    // A large block starts on a huge page, so the pages past `kept` lie page-aligned within it.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = (kept + page - 1) / page * page;
    const std::size_t end = whole_huge_pages(bytes);
    if (first < end) ::madvise(static_cast<char*>(block) + first, end - first, MADV_DONTNEED);
}

}  // namespace kinview
