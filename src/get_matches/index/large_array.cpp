#include "get_matches/index/large_array.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "get_matches/common/large_memory.hpp"

namespace kinview {

template <class T>
LargeArray<T>::LargeArray(std::size_t count)
    : data(static_cast<T*>(allocate_large(std::max<std::size_t>(count, 1) * sizeof(T)))),
      capacity(std::max<std::size_t>(count, 1)) {}

template <class T>
LargeArray<T>::LargeArray(LargeArray&& other) noexcept
    : data(std::exchange(other.data, nullptr)), capacity(std::exchange(other.capacity, 0)) {}

template <class T>
LargeArray<T>& LargeArray<T>::operator=(LargeArray&& other) noexcept {
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    return *this;
}

template <class T>
LargeArray<T>::~LargeArray() {
    if (data != nullptr) release_large(data, capacity * sizeof(T));
}

template <class T>
void LargeArray<T>::release_past(std::size_t count) noexcept {
    release_tail(data, capacity * sizeof(T), count * sizeof(T));
}

template <class T>
T* LargeArray<T>::take(std::size_t& bytes) noexcept {
    bytes = capacity * sizeof(T);
    capacity = 0;
    return std::exchange(data, nullptr);
}

template struct LargeArray<char>;
template struct LargeArray<std::uint8_t>;
template struct LargeArray<std::uint32_t>;
template struct LargeArray<std::uint64_t>;

}  // namespace kinview
