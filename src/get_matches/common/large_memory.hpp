// Memory for the large working buffers of a query (the file text, the picture list).
//
// Contract: blocks of 1 MiB and more come straight from the kernel, asking for transparent
// huge pages, because first-touch page faults otherwise cost as much as parsing the text.
// Smaller blocks use the ordinary heap. A large block starts on a huge-page boundary and
// takes whole huge pages. Failure throws std::bad_alloc.
//
// Two kinds of memory, told apart by the call and the allocator type, never by the state of
// the thread: allocate_large (LargeAllocator) gives memory whose contents are unspecified,
// which may be a block released earlier (while a KeptLargeBlocks scope lives, below);
// allocate_zeroed_large (ZeroedLargeAllocator) gives zeroed memory, fresh pages from the
// kernel or cleared heap memory, never a kept block, for tables that rely on the zeroes.
//
// Both allocators leave elements they make without a value uninitialised (resize of a vector
// of plain numbers or records): LargeAllocator's buffers are overwritten anyway, and zeroing
// them first would touch every page twice; ZeroedLargeAllocator's are zero already.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kinview {

void* allocate_large(std::size_t bytes);
void* allocate_zeroed_large(std::size_t bytes);
// Either kind; a released block may be kept, and serves later as allocate_large's.
void release_large(void* block, std::size_t bytes) noexcept;
// Gives the kernel back the whole pages of a block of `bytes` from `kept` bytes on, while the
// block stays allocated: what they held is lost, and they read as zero. A block below the
// large size keeps everything.
void release_tail(void* block, std::size_t bytes, std::size_t kept) noexcept;

// While one lives on a thread, the large blocks released there keep their pages: the next
// allocate_large that fits takes one (its contents unspecified), and move_kept_pages hands
// their written pages to another block. A query's buffers follow one another, and pages the
// process already has cost nothing, while fresh ones cost the kernel a clearing each. So
// that no more memory is in use at once than without them, kept pages go back to the kernel
// before any fresh large block is mapped, with the surplus of a block taken, and when the
// outermost scope ends.
class KeptLargeBlocks {
  public:
    KeptLargeBlocks() noexcept;
    ~KeptLargeBlocks();
    KeptLargeBlocks(const KeptLargeBlocks&) = delete;
    KeptLargeBlocks& operator=(const KeptLargeBlocks&) = delete;
};

// Gives every kept block back to the kernel.
void release_kept_blocks() noexcept;

// Puts written pages of the kept blocks in place of the whole pages of [first, first + bytes),
// front to back, as far as they reach, and gives the rest back: what those pages held is
// lost, and what they hold then is unspecified. The range must be writable memory of one's
// own, anonymous and private, not yet written to (else the move saves nothing).
void move_kept_pages(void* first, std::size_t bytes) noexcept;

// A standard allocator over allocate_large (`zeroed` false) or allocate_zeroed_large, for
// std::vector.
template <class T, bool zeroed>
struct LargeBlockAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = LargeBlockAllocator<U, zeroed>;
    };
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U, zeroed>&) {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(zeroed ? allocate_zeroed_large(count * sizeof(T))
                                      : allocate_large(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        release_large(block, count * sizeof(T));
    }
    template <class U>
    void construct(U* place) noexcept(noexcept(::new (static_cast<void*>(place)) U)) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
    template <class U>
    bool operator==(const LargeBlockAllocator<U, zeroed>&) const {
        return true;
    }
};

// Memory whose contents are unspecified (perhaps a block released before).
template <class T>
using LargeAllocator = LargeBlockAllocator<T, false>;

// Zeroed memory.
template <class T>
using ZeroedLargeAllocator = LargeBlockAllocator<T, true>;

}  // namespace kinview
