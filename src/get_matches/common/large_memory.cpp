#include "get_matches/common/large_memory.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace kinview {

namespace {
constexpr std::size_t large_threshold = std::size_t{1} << 20;
}

void* allocate_large(std::size_t bytes) {
    if (bytes < large_threshold) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without huge pages everything still works, just with more page faults.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void release_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < large_threshold) {
        std::free(block);
    } else {
        ::munmap(block, bytes);
    }
}

}  // namespace kinview
