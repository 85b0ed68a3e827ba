// Hashes prepared once for the index run, laid out for the scoring kernels.
//
// Contract: every hash becomes a sequence of symbols, one per code point, and two symbols are
// equal exactly when their code points are. An ASCII database keeps its bytes as symbols; any
// other numbers the code points it uses densely (in code point order), in one byte when at
// most 254 distinct code points occur, in two bytes up to 65534, else in four. Each hash sits
// in its own slot of whole 16-byte blocks, the space after its symbols filled with
// `candidate_pad`; a group's copies of its hashes fill theirs with `group_pad`. The two pads
// differ from each other and from every symbol, so comparing a group copy with a slot over
// the shorter of their two widths counts exactly the positions that count_matching_positions
// counts.
//
// When the symbols are bytes and no hash is longer than 255 symbols (so a count fits a byte),
// the hashes are also laid out in column blocks: 32 hashes at a time, position-major, column
// k of a block holding the k-th symbol of each of its 32 hashes (the candidate pad past a
// hash's end and in the unused lanes of the last block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "get_matches/database/picture_database.hpp"

namespace kinview {

inline constexpr std::size_t hash_block_size = 16;

struct HashSlot {
    std::uint64_t offset = 0;        // byte offset of the slot in IndexHashes::bytes
    std::uint64_t width_blocks = 0;  // slot size in 16-byte blocks
    std::uint64_t length = 0;        // symbols of the hash (its length in code points)
};

inline constexpr std::size_t column_block_lanes = 32;
inline constexpr std::uint64_t column_max_length = 255;

struct ColumnBlock {
    std::uint64_t offset = 0;  // byte offset of the block in IndexHashes::column_bytes
    std::uint64_t width = 0;   // columns: the length of the block's longest hash
};

struct IndexHashes {
    unsigned symbol_size = 1;  // 1, 2 or 4 bytes
    std::vector<HashSlot> slots;
    std::vector<std::uint8_t> bytes;         // the slots, back to back
    std::vector<ColumnBlock> column_blocks;  // empty when the hashes do not qualify
    std::vector<std::uint8_t> column_bytes;
};

// Every picture must hold a string hash. (Each hash is checked for ASCII itself: an ASCII file
// can still hold non-ASCII hashes written as \u escapes.)
IndexHashes prepare_index_hashes(std::span<const Picture> pictures);

// The pad values of a symbol size: all bits set for a group copy, all but the lowest for a slot.
std::uint32_t group_pad(unsigned symbol_size);
std::uint32_t candidate_pad(unsigned symbol_size);

// Writes `count` symbols of `value` at `out`.
void fill_symbols(std::uint8_t* out, unsigned symbol_size, std::uint32_t value, std::size_t count);

}  // namespace kinview
