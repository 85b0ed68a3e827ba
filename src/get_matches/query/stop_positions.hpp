// The positions of the stop bytes of a stretch of the window (the bytes that stop a plain
// string: quotes, backslashes, control bytes, bytes above 0x7F), found ahead of the walk that
// reads the members.
//
// Why: a member's end is where the next member starts, so reading members one by one makes
// every load wait for the one before it. Finding the stop bytes of whole 64-byte blocks first needs
// nothing of the data's meaning; the walk then reads positions from a short array, and the loads of
// one member no longer wait for the previous member's.
//
// Contract: index_blocks appends, for each block from `next` on, the offsets from `base` of
// the bytes that special_mask64 marks, up to `block_limit` blocks and never a block that
// starts at or after `end` (nor more than 2^30 bytes after `base`). A block may reach past `end`
// into the window's padding, whose zero bytes are marked too: a position at or after `end` is never
// a quote.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "get_matches/common/padding.hpp"

namespace kinview {

static_assert(text_padding >= 64, "a block starting before the end reads 63 bytes past it");

struct StopPositions {
    static constexpr std::size_t block_limit = 32;
    // Every byte of every block may be special; eight more for the writes ahead of the count.
    std::uint32_t at[block_limit * 64 + 8];
    std::size_t count = 0;
    const char* base = nullptr;
    const char* next = nullptr;  // the first byte not yet indexed
};

inline void start_positions(StopPositions& positions, const char* base) {
    positions.count = 0;
    positions.base = base;
    positions.next = base;
}

// Drops the positions before `first` (an index into `at`), keeping the rest at the front.
inline void drop_positions(StopPositions& positions, std::size_t first) {
    for (std::size_t i = first; i < positions.count; ++i)
        positions.at[i - first] = positions.at[i];
    positions.count -= first;
}

template <class Kernels>
[[gnu::always_inline]] inline void index_blocks(StopPositions& positions, const char* end) {
    std::uint32_t* out = positions.at + positions.count;
    std::uint32_t* const limit = positions.at + StopPositions::block_limit * 64;
    // Offsets stay far below 2^32 (a window that large is walked in several stretches).
    const char* const reach = end - positions.base > (std::ptrdiff_t{1} << 30)
                                  ? positions.base + (std::ptrdiff_t{1} << 30)
                                  : end;
    if (positions.next >= reach || out + 64 > limit) return;
    // As many blocks as fit, counted once, so that each block tests one count.
    const auto to_reach = static_cast<std::size_t>(reach - positions.next + 63) / 64;
    const auto blocks = std::min(
        {StopPositions::block_limit, to_reach, static_cast<std::size_t>(limit - out) / 64});
    auto offset = static_cast<std::uint32_t>(positions.next - positions.base);
    const char* next = positions.next;
    for (std::size_t block = 0; block < blocks; ++block, next += 64, offset += 64) {
        std::uint64_t mask = Kernels::special_mask64(next);
        const int found = std::popcount(mask);
        // Four at once, whatever the count, then four more only where there are more, so
        // that the branches do not depend on the count for most blocks (a block of a
        // compact or pretty database holds three or four). Positions past the count are
        // never read, so an empty mask's lowest bit may be anything.
        for (int k = 0; k < 4; ++k) {
            out[k] = offset + Kernels::lowest_bit(mask);
            mask &= mask - 1;
        }
        if (found > 4) {
            for (int k = 4; k < 8; ++k) {
                out[k] = offset + Kernels::lowest_bit(mask);
                mask &= mask - 1;
            }
            for (int k = 8; k < found; ++k) {
                out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
        out += found;
    }
    positions.next = next;
    positions.count = static_cast<std::size_t>(out - positions.at);
}

}  // namespace kinview
