#include "get_matches/index/hash_layout.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "get_matches/common/utf8.hpp"

namespace kinview {

namespace {

constexpr std::size_t code_point_count = 0x110000;
constexpr std::size_t bitmap_words = code_point_count / 64;

// Which code points occur, and for each 64-bit word of the bitmap how many occur before it,
// so that a code point's dense number is a rank: no table of 1.1 million entries.
struct CodePointRanks {
    std::vector<std::uint64_t> present = std::vector<std::uint64_t>(bitmap_words);
    std::vector<std::uint32_t> before = std::vector<std::uint32_t>(bitmap_words);
    std::uint32_t distinct = 0;

    void mark(char32_t c) { present[c / 64] |= std::uint64_t{1} << (c % 64); }
    void finish() {
        for (std::size_t w = 0; w < bitmap_words; ++w) {
            before[w] = distinct;
            distinct += static_cast<std::uint32_t>(std::popcount(present[w]));
        }
    }
    std::uint32_t rank(char32_t c) const {
        const std::uint64_t below = (std::uint64_t{1} << (c % 64)) - 1;
        return before[c / 64] + static_cast<std::uint32_t>(std::popcount(present[c / 64] & below));
    }
};

std::uint64_t blocks_for(std::uint64_t length, unsigned symbol_size) {
    return (length * symbol_size + hash_block_size - 1) / hash_block_size;
}

void store_symbol(std::uint8_t* out, unsigned symbol_size, std::uint32_t value) {
    // Little-endian hosts only (x86-64): the low bytes of the value are its first bytes.
    std::memcpy(out, &value, symbol_size);
}

// Called once the slots are filled.
void lay_out_columns(IndexHashes& hashes) {
    if (hashes.symbol_size != 1) return;
    for (const HashSlot& slot : hashes.slots) {
        if (slot.length > column_max_length) return;
    }
    const std::size_t count = hashes.slots.size();
    const std::size_t block_count = (count + column_block_lanes - 1) / column_block_lanes;
    hashes.column_blocks.resize(block_count);
    std::uint64_t offset = 0;
    for (std::size_t b = 0; b < block_count; ++b) {
        std::uint64_t width = 0;
        const std::size_t end = std::min(count, (b + 1) * column_block_lanes);
        for (std::size_t i = b * column_block_lanes; i < end; ++i) {
            width = std::max(width, hashes.slots[i].length);
        }
        hashes.column_blocks[b] = {offset, width};
        offset += width * column_block_lanes;
    }
    hashes.column_bytes.assign(offset, static_cast<std::uint8_t>(candidate_pad(1)));
    for (std::size_t i = 0; i < count; ++i) {
        const HashSlot& slot = hashes.slots[i];
        const ColumnBlock& block = hashes.column_blocks[i / column_block_lanes];
        std::uint8_t* lane = hashes.column_bytes.data() + block.offset + i % column_block_lanes;
        const std::uint8_t* symbols = hashes.bytes.data() + slot.offset;
        for (std::uint64_t k = 0; k < slot.length; ++k)
            lane[k * column_block_lanes] = symbols[k];
    }
}

}  // namespace

std::uint32_t group_pad(unsigned symbol_size) {
    return symbol_size == 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * symbol_size)) - 1;
}

std::uint32_t candidate_pad(unsigned symbol_size) {
    return group_pad(symbol_size) - 1;
}

void fill_symbols(std::uint8_t* out, unsigned symbol_size, std::uint32_t value, std::size_t count) {
    if (symbol_size == 1) {
        std::memset(out, static_cast<int>(value), count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        store_symbol(out + i * symbol_size, symbol_size, value);
}

IndexHashes prepare_index_hashes(std::span<const Picture> pictures) {
    IndexHashes hashes;
    hashes.slots.resize(pictures.size());

    const bool all_ascii =
        std::all_of(pictures.begin(), pictures.end(),
                    [](const Picture& picture) { return is_ascii(picture.hash); });

    if (all_ascii) {
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const std::uint64_t length = pictures[i].hash.size();
            const std::uint64_t blocks = blocks_for(length, 1);
            hashes.slots[i] = {offset, blocks, length};
            offset += blocks * hash_block_size;
        }
        hashes.bytes.resize(offset);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const HashSlot& slot = hashes.slots[i];
            if (slot.width_blocks == 0) continue;  // an empty hash takes no space
            std::uint8_t* out = hashes.bytes.data() + slot.offset;
            std::memcpy(out, pictures[i].hash.data(), slot.length);
            std::memset(out + slot.length, static_cast<int>(candidate_pad(1)),
                        slot.width_blocks * hash_block_size - slot.length);
        }
        lay_out_columns(hashes);
        return hashes;
    }

    // Two passes over the text, decoding each hash twice, rather than holding every hash as
    // four-byte code points at once.
    CodePointRanks ranks;
    std::vector<char32_t> code_points;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        decode_code_points(pictures[i].hash, code_points);
        for (char32_t c : code_points)
            ranks.mark(c);
        hashes.slots[i].length = code_points.size();
    }
    ranks.finish();
    const unsigned symbol_size = ranks.distinct <= 254 ? 1 : ranks.distinct <= 65534 ? 2 : 4;
    hashes.symbol_size = symbol_size;

    std::uint64_t offset = 0;
    for (HashSlot& slot : hashes.slots) {
        slot.offset = offset;
        slot.width_blocks = blocks_for(slot.length, symbol_size);
        offset += slot.width_blocks * hash_block_size;
    }
    hashes.bytes.resize(offset);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const HashSlot& slot = hashes.slots[i];
        if (slot.width_blocks == 0) continue;
        std::uint8_t* out = hashes.bytes.data() + slot.offset;
        decode_code_points(pictures[i].hash, code_points);
        for (std::size_t k = 0; k < code_points.size(); ++k) {
            store_symbol(out + k * symbol_size, symbol_size, ranks.rank(code_points[k]));
        }
        const std::size_t used = slot.length * symbol_size;
        fill_symbols(out + used, symbol_size, candidate_pad(symbol_size),
                     (slot.width_blocks * hash_block_size - used) / symbol_size);
    }
    lay_out_columns(hashes);
    return hashes;
}

}  // namespace kinview
