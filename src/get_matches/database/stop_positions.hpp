// The positions where the strings of a stretch of the window stop (their closing quotes), found
// ahead of the walk that reads the members.
//
// Why: a member's end is where the next member starts, so reading members one by one makes
// every load wait for the one before it. Finding the closing quotes of whole 64-byte blocks
// first needs nothing of the data's meaning; the walk then reads positions from a short array,
// and the loads of one member no longer wait for the previous member's. A member of the common
// shapes has two closing quotes (its name's and its hash's), and with no backslash inside a
// string the quotes alternate between opening and closing ones, so each block's strings follow
// from its quote mask and whether its first byte lies inside a string.
//
// Contract: `base` (given to start_positions) is a string's opening quote. index_blocks appends,
// for each block from `next` on, the places of the closing quotes, counting quotes from `base`, up
// to a stretch of blocks (`block_limit` at most) and never a block that starts at or after `end`.
// It stops for good (`stopped`) before the first block with a backslash, a control byte or a byte
// above 0x7F inside a string: every indexed string holds plain bytes only. Between two consecutive
// closing quotes stands exactly one quote, the opening one of the second's string. Bytes from `end`
// on count as neither quotes nor inside a string, so that a string the window's end cuts short
// stops nothing before it; a quote is never at or after `end`.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "get_matches/common/padding.hpp"

namespace kinview {

static_assert(text_padding >= 64, "a block starting before the end reads 63 bytes past it");

struct StopPositions {
    static constexpr std::size_t block_limit = 128;
    // Every other byte of every block may close a string; eight more for the writes ahead of the
    // count.
    const char* at[block_limit * 32 + 8];
    std::size_t count = 0;
    const char* next = nullptr;  // the first byte not yet indexed
    std::uint64_t inside = 0;    // all ones when the byte before `next` lies inside a string
    bool stopped = false;
    // Set once a block held a byte that no plain string holds; kept from walk to walk.
    bool careful = false;
    // The blocks of the next stretch: few at first, as a walk may stop at its first member.
    std::size_t stretch = 4;
};

inline void start_positions(StopPositions& positions, const char* base) {
    positions.count = 0;
    positions.next = base;
    positions.inside = 0;
    positions.stopped = false;
    positions.stretch = 4;
}

// Drops the positions before `first` (an index into `at`), keeping the rest at the front.
inline void drop_positions(StopPositions& positions, std::size_t first) {
    for (std::size_t i = first; i < positions.count; ++i)
        positions.at[i - first] = positions.at[i];
    positions.count -= first;
}

// A block's closing quotes appended at `out`, from its quote mask and `in`, its bytes inside
// strings.
template <class Kernels>
[[gnu::always_inline]] inline void append_closing(std::uint64_t quotes, std::uint64_t in,
                                                  const char* block, const char**& out) {
    std::uint64_t closing = quotes & ~in;
    const int found = std::popcount(closing);
    // Two at once, whatever the count, then the rest only where there are more, so that the
    // branches do not depend on the count for most blocks (a block of a compact or pretty
    // database closes one or two strings). Positions past the count are never read, so an
    // empty mask's lowest bit may be anything.
    out[0] = block + Kernels::lowest_bit(closing);
    closing &= closing - 1;
    out[1] = block + Kernels::lowest_bit(closing);
    if (found > 2) {
        closing &= closing - 1;
        for (int k = 2; k < found; ++k) {
            out[k] = block + std::countr_zero(closing);
            closing &= closing - 1;
        }
    }
    out += found;
}

// Whether a block's first byte lies inside a string, from the previous block's `in`.
[[gnu::always_inline]] inline std::uint64_t inside_after(std::uint64_t in) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(in) >> 63);
}

// One block's closing quotes, appended at `out`; false for a block with a byte that no plain
// string holds inside a string. `within` keeps the block's bytes before the window's end;
// `inside` tells whether the block's first byte lies inside a string, and then the next's.
template <class Kernels>
[[gnu::always_inline]] inline bool index_block(const char* next, std::uint64_t within,
                                               std::uint64_t& inside, const char**& out) {
    const auto masks = Kernels::block_masks(next);
    const std::uint64_t quotes = masks.quotes & within;
    const std::uint64_t in = Kernels::inside_strings(quotes) ^ inside;
    if ((masks.unplain & in & within) != 0) return false;
    append_closing<Kernels>(quotes, in, next, out);
    inside = inside_after(in);
    return true;
}

template <class Kernels>
[[gnu::always_inline]] inline void index_blocks(StopPositions& positions, const char* end) {
    const char** out = positions.at + positions.count;
    const char** const limit = positions.at + StopPositions::block_limit * 32;
    if (positions.stopped || positions.next >= end || out + 32 > limit) return;
    // As many blocks as fit, counted once, so that each block tests one count.
    const auto to_reach = static_cast<std::size_t>(end - positions.next + 63) / 64;
    const auto blocks =
        std::min({positions.stretch, to_reach, static_cast<std::size_t>(limit - out) / 32});
    positions.stretch = std::min(positions.stretch * 2, StopPositions::block_limit);
    // The last block may reach past `end`.
    const std::size_t whole =
        end - positions.next >= static_cast<std::ptrdiff_t>(blocks * 64) ? blocks : blocks - 1;
    const char* next = positions.next;
    std::uint64_t inside = positions.inside;
    const char* const whole_end = next + whole * 64;
    if (!positions.careful && whole != 0) {
        // The quotes alone, and whether any block holds a byte no plain string holds (none in
        // a compact database): only then are the blocks looked at again, and so are all later
        // ones, bytes inside strings told from those between them.
        typename Kernels::Unplain seen;
        Kernels::start_unplain(seen, next);
        for (; next != whole_end; next += 64) {
            const std::uint64_t quotes = Kernels::quote_mask64(next, seen);
            const std::uint64_t in = Kernels::inside_strings(quotes) ^ inside;
            append_closing<Kernels>(quotes, in, next, out);
            inside = inside_after(in);
        }
        if (Kernels::any_unplain(seen)) {
            positions.careful = true;
            out = positions.at + positions.count;
            next = positions.next;
            inside = positions.inside;
        }
    }
    bool indexed = true;
    for (; next != whole_end; next += 64) {
        if (!index_block<Kernels>(next, ~std::uint64_t{0}, inside, out)) {
            indexed = false;
            break;
        }
    }
    if (indexed && whole < blocks) {
        const auto before_end = static_cast<unsigned>(end - next);
        const std::uint64_t within =
            before_end >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << before_end) - 1;
        if (index_block<Kernels>(next, within, inside, out)) {
            next += 64;
        } else {
            indexed = false;
        }
    }
    positions.stopped = !indexed;
    positions.inside = inside;
    positions.next = next;
    positions.count = static_cast<std::size_t>(out - positions.at);
}

}  // namespace kinview
