#include "get_matches/common/large_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kinview {

namespace {
constexpr std::size_t large_threshold = std::size_t{1} << 20;
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t bytes) {
    return (bytes + huge_page - 1) & ~(huge_page - 1);
}
}  // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < large_threshold) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    // Whole huge pages on a huge-page boundary: a block that starts or ends inside one would
    // take that part in small pages. The surplus around it goes back at once.
    const std::size_t length = whole_huge_pages(bytes);
    if (length < bytes) throw std::bad_alloc();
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

void release_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < large_threshold) {
        std::free(block);
    } else {
        ::munmap(block, whole_huge_pages(bytes));
    }
}

}  // namespace kinview
