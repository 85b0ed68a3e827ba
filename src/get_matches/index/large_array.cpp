/*
 * Each array owns one raw block, taken from the heap or the kernel by its size in bytes alone. The
 * destructor derives that choice again from `capacity`, which must therefore keep its allocated
 * value. No element is constructed or destroyed here.
 */
#include "get_matches/index/large_array.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "get_matches/common/large_memory.hpp"

namespace kinview {

namespace {

// Below this, from the heap, aligned for lane vectors (planes may be laid out over an array);
// from this on, huge pages straight from the kernel.
constexpr std::size_t large = std::size_t{1} << 20;
constexpr std::align_val_t small_alignment{64};

void* allocate(std::size_t bytes) {
    return bytes >= large ? allocate_large(bytes) : ::operator new(bytes, small_alignment);
}

}  // namespace

// A count of 0 still reserves one element, so `capacity` becomes 1.
template <class T>
LargeArray<T>::LargeArray(std::size_t count)
    : data(static_cast<T*>(allocate(std::max<std::size_t>(count, 1) * sizeof(T)))),
      capacity(std::max<std::size_t>(count, 1)) {}

template <class T>
LargeArray<T>::LargeArray(LargeArray&& other) noexcept
    : data(std::exchange(other.data, nullptr)), capacity(std::exchange(other.capacity, 0)) {}

template <class T>
LargeArray<T>& LargeArray<T>::operator=(LargeArray&& other) noexcept {
    // The old block passes to `other`, whose destructor frees it; self-assignment changes nothing.
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    return *this;
}

template <class T>
LargeArray<T>::~LargeArray() {
    if (data == nullptr) return;
    const std::size_t bytes = capacity * sizeof(T);
    // With 4-byte elements, 262144 of them reach `large` exactly and take this branch; 262143 do
    // not.
    if (bytes >= large) {
        release_large(data, bytes);
    } else {
        ::operator delete(data, small_alignment);
    }
}

template <class T>
void LargeArray<T>::release_past(std::size_t count) noexcept {
    // `capacity` stays unchanged, so the destructor still picks the matching release.
    release_tail(data, capacity * sizeof(T), count * sizeof(T));
}

// Member templates are defined only here, so another element type needs its own line.
template struct LargeArray<char>;
template struct LargeArray<std::uint8_t>;
template struct LargeArray<std::uint32_t>;
template struct LargeArray<std::uint64_t>;

}  // namespace kinview
