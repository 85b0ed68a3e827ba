// Hashes prepared once for the index run, laid out for the scoring kernels.
//
// Contract: every hash becomes a sequence of symbols, one per code point, and two symbols are
// equal exactly when their code points are. Symbols number the code points that the database
// uses densely, in code point order: in one byte when at most 254 distinct code points occur,
// in two bytes up to 65534, else in four. Each hash sits in its own slot of whole 16-byte
// blocks, the space after its symbols filled with `candidate_pad`; a group's copies of its
// hashes fill theirs with `group_pad`. The two pads differ from each other and from every
// symbol, so comparing a group copy with a slot over the shorter of their two widths counts
// exactly the positions that count_matching_positions counts.
//
// Unless the hashes are very long or the layout would not fit the memory of the run, they are
// also laid out in bit slices (SlicedHashes), and ASCII hashes then only so, since their
// slots would serve nothing but the layout: candidates in blocks of 512 lanes. A symbol is
// written in `digits` digits of base `radix` (one digit when the alphabet is small), each digit
// in `digit_bits` bits, and the blocks hold for each position one 512-bit plane per bit of the
// digits, whose bit is set when that lane's symbol has that bit set: a hex character takes 4
// bits, not the 8 lane vectors of its digit values. The kernels expand one block at a time into
// those vectors (expand_block), in a buffer that stays in the caches, so a position matches
// when the vector of every digit does. A lane has no vectors past the end of its hash (the
// block lists its lanes that end early), and the lanes past the last candidate have none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/index/large_array.hpp"

namespace kinview {

inline constexpr std::size_t hash_block_size = 16;

struct HashSlot {
    std::uint64_t offset = 0;        // byte offset of the slot in IndexHashes::bytes
    std::uint64_t width_blocks = 0;  // slot size in 16-byte blocks
    std::uint64_t length = 0;        // symbols of the hash (its length in code points)
};

inline constexpr std::size_t slice_lanes = 512;
inline constexpr std::size_t slice_bytes = slice_lanes / 8;
// Positions are counted sixteen at a time, so block widths are multiples of it.
inline constexpr std::size_t slice_chunk = 16;
// Longer hashes take the direct kernels: counts up to here fit the kernels' ten bit planes.
inline constexpr std::uint64_t sliced_max_length = 1023;

struct alignas(slice_bytes) LaneVector {
    std::uint64_t words[slice_lanes / 64];
};

// A block's planes: for each of `length` positions `planes_per_position` planes, bit i of digit
// j at j * digit_bits + i. Its lanes whose hashes are shorter than `length` are listed in
// SlicedHashes::short_lanes, [first_short, end_short), by ascending length.
struct SlicedBlock {
    std::uint64_t offset = 0;  // first plane of the block in SlicedHashes::planes
    std::uint64_t width = 0;   // positions: the block's longest hash, rounded up to slice_chunk
    std::uint64_t length = 0;  // the block's longest hash
    std::uint64_t first_short = 0;
    std::uint64_t end_short = 0;
};

// A short lane's entry: its hash's length above the lane's place in the block.
inline constexpr unsigned short_lane_bits = 9;

// The large tables of the run: in huge pages when large (zeroed blocks, which come
// page-aligned and fresh from the kernel), else from the heap at their
// type's alignment, zeroed too, since the kernels load lane vectors aligned. Elements are created
// without being written again, so a table costs one write of each byte, when it is filled.
template <class T>
struct SliceAllocator {
    using value_type = T;
    SliceAllocator() = default;
    template <class U>
    SliceAllocator(const SliceAllocator<U>&) {}
    static constexpr std::size_t large = std::size_t{1} << 20;
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= large) return static_cast<T*>(allocate_zeroed_large(bytes));
        void* block = ::operator new (bytes, std::align_val_t{alignof(T)});
        std::memset(block, 0, bytes);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= large) return release_large(block, bytes);
        ::operator delete (block, std::align_val_t{alignof(T)});
    }
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const SliceAllocator<U>&) const {
        return true;
    }
};

// The planes: a table of their own, or the block of packed hashes that they were laid out over
// in place.
struct PlaneTable {
    std::vector<LaneVector, SliceAllocator<LaneVector>> own;
    LargeArray<std::uint8_t> adopted;
    std::size_t adopted_count = 0;

    LaneVector* data() {
        return adopted.data != nullptr ? reinterpret_cast<LaneVector*>(adopted.data) : own.data();
    }
    const LaneVector* data() const {
        return adopted.data != nullptr ? reinterpret_cast<const LaneVector*>(adopted.data)
                                       : own.data();
    }
    std::size_t size() const { return adopted.data != nullptr ? adopted_count : own.size(); }
};

struct SlicedHashes {
    unsigned digits = 0;  // 0: not laid out in bit slices
    unsigned radix = 0;
    unsigned vectors_per_position = 0;  // digits * radix, in an expanded block
    unsigned digit_bits = 0;            // bits of a digit in the planes
    unsigned planes_per_position = 0;   // digits * digit_bits
    unsigned count_bits = 0;            // bits of the longest possible count, at least 5
    std::uint64_t widest = 0;           // the widest block's width
    // Symbol s's vector for digit j within a position of an expanded block, at s * digits + j.
    std::vector<std::uint32_t> digit_vectors;
    std::vector<SlicedBlock> blocks;
    std::vector<std::uint32_t> short_lanes;  // length << short_lane_bits | lane
    PlaneTable planes;
};

struct IndexHashes {
    unsigned symbol_size = 1;        // 1, 2 or 4 bytes
    std::uint32_t symbol_count = 0;  // distinct symbols: each is below this
    std::uint64_t candidate_count = 0;
    std::vector<HashSlot, LargeAllocator<HashSlot>> slots;              // empty in bit slices
    std::vector<std::uint16_t, LargeAllocator<std::uint16_t>> lengths;  // in bit slices only
    std::vector<std::uint8_t, SliceAllocator<std::uint8_t>> bytes;      // the slots, back to back
    SlicedHashes sliced;
    // Bit slices keep no slots, only each hash's length. A symbol is then the rank of the byte
    // that the picture's own hash holds when the hashes are ASCII, else read back from the planes.
    bool symbols_in_text = false;
    std::span<const Picture> pictures;
    std::array<std::uint8_t, 256> byte_rank{};
};

// Every picture must hold a string hash. (Each hash is checked for ASCII itself: an ASCII file
// can still hold non-ASCII hashes written as \u escapes.) Bit slices are laid out when they
// take no more than `slice_budget` bytes (planes, lists of short lanes and lengths). The pictures
// must outlive the result, which may read their hashes.
IndexHashes prepare_index_hashes(std::span<const Picture> pictures, std::size_t slice_budget);

// The same with the budget the index run gives: 48 MiB and the hashes' own size, and the room
// that the processing order's sorts held and gave back.
IndexHashes prepare_index_hashes(std::span<const Picture> pictures);

// The budget the index run gives `count` hashes of `hash_bytes` bytes in all.
std::size_t index_slice_budget(std::size_t count, std::size_t hash_bytes);

// Hashes of one length held packed in candidate order, hash c's symbols from byte
// c * (two_per_byte ? length / 2 : length) of `block` on: a byte each, or two codes a byte
// (the first one low) of `byte_of_code`, with `length` even.
struct PackedHashes {
    LargeArray<std::uint8_t>* block = nullptr;
    std::uint64_t length = 0;
    bool two_per_byte = false;
    std::array<std::uint8_t, 16> byte_of_code{};
};

// The same layout for `count` hashes of one-byte symbols held elsewhere (at most 254 distinct
// ones; equal symbols stand for equal code points): candidate i's `length_of(i)` bytes, which
// `text_of(i)` gives (valid until its next call); `present` marks the bytes that occur.
// With `packed`, the same hashes held packed: where the planes fit in its block, they are laid
// out over it, a block of lanes at a time, and it is given over to them (left empty).
IndexHashes prepare_ascii_index_hashes(std::size_t count, const std::array<bool, 256>& present,
                                       const std::function<std::uint64_t(std::size_t)>& length_of,
                                       const std::function<std::string_view(std::size_t)>& text_of,
                                       std::size_t slice_budget,
                                       const PackedHashes* packed = nullptr);

// The same layout for `count` hashes of `symbol_count` dense symbols (equal symbols stand for
// equal code points), in as many bytes a symbol as their count takes: candidate i's
// `length_of(i)` symbols, which `symbols_of(i, out)` writes to `out`.
IndexHashes prepare_coded_index_hashes(
    std::size_t count, std::uint32_t symbol_count,
    const std::function<std::uint64_t(std::size_t)>& length_of,
    const std::function<void(std::size_t, std::vector<std::uint32_t>&)>& symbols_of,
    std::size_t slice_budget);

inline std::uint64_t hash_length(const IndexHashes& hashes, std::size_t c) {
    return hashes.sliced.digits != 0 ? hashes.lengths[c] : hashes.slots[c].length;
}

// Writes the symbols of candidate c to `out` (hash_length of them).
void read_symbols(const IndexHashes& hashes, std::size_t c, std::uint32_t* out);

// The pad values of a symbol size: all bits set for a group copy, all but the lowest for a slot.
std::uint32_t group_pad(unsigned symbol_size);
std::uint32_t candidate_pad(unsigned symbol_size);

// Writes `count` symbols of `value` at `out`.
void fill_symbols(std::uint8_t* out, unsigned symbol_size, std::uint32_t value, std::size_t count);

}  // namespace kinview
