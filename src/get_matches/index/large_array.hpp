// An array of plain values in large memory, its pages touched only as they are written: the
// index run's per-picture tables, reserved at their most and filled as far as they need. Its
// start is aligned for lane vectors at every size.
#pragma once

#include <cstddef>

namespace kinview {

template <class T>
struct LargeArray {
    T* data = nullptr;
    std::size_t capacity = 0;

    LargeArray() = default;
    explicit LargeArray(std::size_t count);
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;
    LargeArray(LargeArray&& other) noexcept;
    LargeArray& operator=(LargeArray&& other) noexcept;
    ~LargeArray();

    // Gives back the pages past the first `count` values (see release_tail).
    void release_past(std::size_t count) noexcept;
};

}  // namespace kinview
