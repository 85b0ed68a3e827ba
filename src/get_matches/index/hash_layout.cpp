#include "get_matches/index/hash_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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

// The smallest base whose `digits`-th power reaches `count`.
unsigned radix_for(std::uint32_t count, unsigned digits) {
    auto r = static_cast<unsigned>(std::floor(std::pow(static_cast<double>(count), 1.0 / digits)));
    r = std::max(r, 1u);
    for (;;) {
        std::uint64_t power = 1;
        for (unsigned d = 0; d < digits; ++d)
            power *= r;
        if (power >= count) return r;
        ++r;
    }
}

// One digit loads one vector per position, two digits two and an AND; but the table is what
// the kernels wait for: two digits of base 4 hold 16 symbols in 8 vectors per position, and a
// block of 64 such positions (32 KiB) stays in the first-level cache where 16 vectors would
// not, which measured faster from 9 symbols up. Past 256 symbols three digits: their smaller
// table outweighs the third load (the table of a group no longer fits the second-level cache,
// and its traffic is what the run waits for).
void choose_digits(SlicedHashes& sliced, std::uint32_t symbol_count) {
    const std::uint32_t count = std::max<std::uint32_t>(symbol_count, 1);
    sliced.digits = count <= 8 ? 1 : count <= 16 * 16 ? 2 : count <= 48 * 48 * 48 ? 3 : 0;
    if (sliced.digits == 0) return;
    sliced.radix = radix_for(count, sliced.digits);
    sliced.vectors_per_position = sliced.digits * sliced.radix;
}

// One-byte symbols, a block sixteen positions at a time: their vectors (8 KiB for hex) stay
// in the first-level cache while every lane sets its bits, where a lane at a time would reach
// over the whole block. Each symbol's vectors come from a small table of the digit count.
template <unsigned Digits>
void lay_out_byte_symbols(IndexHashes& hashes) {
    SlicedHashes& sliced = hashes.sliced;
    // Indexed by the byte as it is read: a symbol in a slot, or a byte of the hash itself.
    std::array<std::array<std::uint16_t, Digits>, 256> vectors_of{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        std::uint32_t symbol = static_cast<std::uint32_t>(byte);
        if (hashes.symbols_in_text) {
            if (byte >= 128) continue;
            symbol = hashes.byte_rank[byte];
        }
        if (symbol >= hashes.symbol_count) continue;
        for (unsigned j = 0; j < Digits; ++j) {
            vectors_of[byte][j] =
                static_cast<std::uint16_t>(sliced.digit_vectors[symbol * Digits + j]);
        }
    }
    const std::size_t count = hashes.slots.size();
    // Hashes read from the text are first gathered, a block at a time and fetched ahead, into
    // rows of the block's width: they lie scattered over the file.
    std::uint64_t widest = 0;
    for (const SlicedBlock& block : sliced.blocks)
        widest = std::max(widest, block.width);
    std::vector<std::uint8_t> rows(hashes.symbols_in_text ? slice_lanes * widest : 0);
    constexpr std::size_t fetch_ahead = 16;
    for (std::size_t b = 0; b < sliced.blocks.size(); ++b) {
        const SlicedBlock& block = sliced.blocks[b];
        LaneVector* positions = sliced.vectors.data() + block.offset + 1;
        const std::size_t end = std::min(count, (b + 1) * slice_lanes);
        if (hashes.symbols_in_text) {
            for (std::size_t i = b * slice_lanes; i < end; ++i) {
                if (i + fetch_ahead < count) {
                    const std::string_view ahead = hashes.pictures[i + fetch_ahead].hash;
                    __builtin_prefetch(ahead.data());
                    if (ahead.size() > 64) __builtin_prefetch(ahead.data() + 64);
                }
                const std::string_view hash = hashes.pictures[i].hash;
                if (!hash.empty())
                    std::memcpy(rows.data() + (i % slice_lanes) * block.width, hash.data(),
                                hash.size());
            }
        }
        for (std::uint64_t first = 0; first < block.length; first += slice_chunk) {
            for (std::size_t i = b * slice_lanes; i < end; ++i) {
                const HashSlot& slot = hashes.slots[i];
                const std::uint8_t* at = hashes.symbols_in_text
                                             ? rows.data() + (i % slice_lanes) * block.width
                                             : hashes.bytes.data() + slot.offset;
                const std::size_t word = (i % slice_lanes) / 64;
                const std::uint64_t bit = std::uint64_t{1} << (i % 64);
                const std::uint64_t last = std::min(slot.length, first + slice_chunk);
                LaneVector* position = positions + first * sliced.vectors_per_position;
                for (std::uint64_t k = first; k < last;
                     ++k, position += sliced.vectors_per_position) {
                    const auto& vectors = vectors_of[at[k]];
                    for (unsigned j = 0; j < Digits; ++j)
                        position[vectors[j]].words[word] |= bit;
                }
            }
        }
    }
}

// Chooses the digits and the blocks and makes room for the vectors; false, with no slices,
// when the hashes are too long for them or the table would not fit `budget`.
bool plan_slices(IndexHashes& hashes, std::size_t budget) {
    SlicedHashes& sliced = hashes.sliced;
    std::uint64_t longest = 0;
    for (const HashSlot& slot : hashes.slots)
        longest = std::max(longest, slot.length);
    choose_digits(sliced, hashes.symbol_count);
    if (sliced.digits == 0 || longest > sliced_max_length) {
        sliced = SlicedHashes{};
        return false;
    }
    sliced.count_bits = std::max(5u, static_cast<unsigned>(std::bit_width(longest)));

    const std::size_t count = hashes.slots.size();
    const std::size_t block_count = (count + slice_lanes - 1) / slice_lanes;
    sliced.blocks.resize(block_count);
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < block_count; ++b) {
        std::uint64_t length = 0;
        const std::size_t end = std::min(count, (b + 1) * slice_lanes);
        for (std::size_t i = b * slice_lanes; i < end; ++i)
            length = std::max(length, hashes.slots[i].length);
        const std::uint64_t width = (length + slice_chunk - 1) / slice_chunk * slice_chunk;
        sliced.blocks[b] = {total, width, length};
        total += 1 + width * sliced.vectors_per_position;
    }
    if (total * sizeof(LaneVector) > budget) {
        sliced = SlicedHashes{};
        return false;
    }
    sliced.vectors.resize(total);  // zero: fresh from the allocator
    sliced.digit_vectors.resize(std::size_t{hashes.symbol_count} * sliced.digits);
    for (std::uint32_t symbol = 0; symbol < hashes.symbol_count; ++symbol) {
        std::uint32_t rest = symbol;
        for (unsigned j = 0; j < sliced.digits; ++j) {
            sliced.digit_vectors[symbol * sliced.digits + j] =
                j * sliced.radix + rest % sliced.radix;
            rest /= sliced.radix;
        }
    }
    return true;
}

// Sets the bits of every candidate in the planned slices.
void fill_slices(IndexHashes& hashes) {
    SlicedHashes& sliced = hashes.sliced;
    const std::size_t count = hashes.slots.size();
    std::uint64_t longest = 0;
    for (const HashSlot& slot : hashes.slots)
        longest = std::max(longest, slot.length);
    if (hashes.symbol_size == 1) {
        switch (sliced.digits) {
            case 1:
                return lay_out_byte_symbols<1>(hashes);
            case 2:
                return lay_out_byte_symbols<2>(hashes);
            default:
                return lay_out_byte_symbols<3>(hashes);
        }
    }
    std::vector<std::uint32_t> symbols(longest);
    for (std::size_t i = 0; i < count; ++i) {
        const HashSlot& slot = hashes.slots[i];
        const SlicedBlock& block = sliced.blocks[i / slice_lanes];
        const std::size_t lane = i % slice_lanes;
        const std::uint64_t bit = std::uint64_t{1} << (lane % 64);
        LaneVector* position = sliced.vectors.data() + block.offset + 1;
        read_symbols(hashes, i, symbols.data());
        for (std::uint64_t k = 0; k < slot.length; ++k, position += sliced.vectors_per_position) {
            const std::uint32_t* digits = sliced.digit_vectors.data() + symbols[k] * sliced.digits;
            for (unsigned j = 0; j < sliced.digits; ++j)
                position[digits[j]].words[lane / 64] |= bit;
        }
    }
}

void lay_out_slices(IndexHashes& hashes, std::size_t budget) {
    if (plan_slices(hashes, budget)) fill_slices(hashes);
}

// The slots of `lengths` symbols each, laid out back to back.
void lay_out_slots(IndexHashes& hashes) {
    std::uint64_t offset = 0;
    for (HashSlot& slot : hashes.slots) {
        slot.offset = offset;
        slot.width_blocks = blocks_for(slot.length, hashes.symbol_size);
        offset += slot.width_blocks * hash_block_size;
    }
    hashes.bytes.resize(offset);
}

void pad_slot(IndexHashes& hashes, const HashSlot& slot) {
    const unsigned symbol_size = hashes.symbol_size;
    const std::size_t used = slot.length * symbol_size;
    fill_symbols(hashes.bytes.data() + slot.offset + used, symbol_size, candidate_pad(symbol_size),
                 (slot.width_blocks * hash_block_size - used) / symbol_size);
}

// The slices are laid out after the processing order is made, whose sort keys, their scratch
// copy and the numbers of the ord IDs (16 + 16 + 8 bytes a picture) are gone by then: the
// table may take their room, less the slots kept beside it, without raising the run's peak.
constexpr std::size_t order_bytes_per_picture = 40;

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

void read_symbols(const IndexHashes& hashes, std::size_t c, std::uint32_t* out) {
    const HashSlot& slot = hashes.slots[c];
    if (hashes.symbols_in_text) {
        const std::string_view hash = hashes.pictures[c].hash;
        for (std::size_t k = 0; k < hash.size(); ++k)
            out[k] = hashes.byte_rank[static_cast<unsigned char>(hash[k])];
        return;
    }
    const std::uint8_t* at = hashes.bytes.data() + slot.offset;
    switch (hashes.symbol_size) {
        case 1:
            std::copy(at, at + slot.length, out);
            return;
        case 2:
            for (std::uint64_t k = 0; k < slot.length; ++k)
                out[k] = static_cast<std::uint32_t>(at[2 * k] | at[2 * k + 1] << 8);
            return;
        default:
            std::memcpy(out, at, slot.length * 4);
            return;
    }
}

IndexHashes prepare_index_hashes(std::span<const Picture> pictures, std::size_t slice_budget) {
    IndexHashes hashes;
    hashes.slots.resize(pictures.size());
    hashes.candidate_count = pictures.size();

    // The hashes lie scattered over the file (the pictures are in byte-wise ord ID order), so
    // every pass over them fetches the next ones ahead.
    constexpr std::size_t fetch_ahead = 16;
    const auto fetch = [&](std::size_t i) {
        if (i + fetch_ahead < pictures.size()) {
            const std::string_view ahead = pictures[i + fetch_ahead].hash;
            __builtin_prefetch(ahead.data());
            if (ahead.size() > 64) __builtin_prefetch(ahead.data() + 64);
        }
    };
    std::array<bool, 256> present{};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        fetch(i);
        const std::string_view hash = pictures[i].hash;
        hashes.slots[i].length = hash.size();
        for (char c : hash)
            present[static_cast<unsigned char>(c)] = true;
    }
    if (std::none_of(present.begin() + 128, present.end(), [](bool p) { return p; })) {
        // Bytes become their rank among the bytes that occur, like any other code point.
        for (std::size_t c = 0; c < hashes.byte_rank.size(); ++c) {
            hashes.byte_rank[c] = static_cast<std::uint8_t>(hashes.symbol_count);
            hashes.symbol_count += present[c] ? 1 : 0;
        }
        // Slices are laid out from the hashes themselves, and no slots are kept.
        hashes.symbols_in_text = true;
        hashes.pictures = pictures;
        if (plan_slices(hashes, slice_budget)) {
            fill_slices(hashes);
            return hashes;
        }
        hashes.symbols_in_text = false;
        hashes.pictures = {};
        lay_out_slots(hashes);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            fetch(i);
            const HashSlot& slot = hashes.slots[i];
            if (slot.width_blocks == 0) continue;  // an empty hash takes no space
            std::uint8_t* out = hashes.bytes.data() + slot.offset;
            const std::string_view hash = pictures[i].hash;
            for (std::size_t k = 0; k < hash.size(); ++k)
                out[k] = hashes.byte_rank[static_cast<unsigned char>(hash[k])];
            pad_slot(hashes, slot);
        }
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
    hashes.symbol_count = ranks.distinct;
    hashes.symbol_size = ranks.distinct <= 254 ? 1 : ranks.distinct <= 65534 ? 2 : 4;
    const unsigned symbol_size = hashes.symbol_size;
    lay_out_slots(hashes);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const HashSlot& slot = hashes.slots[i];
        if (slot.width_blocks == 0) continue;
        std::uint8_t* out = hashes.bytes.data() + slot.offset;
        decode_code_points(pictures[i].hash, code_points);
        for (std::size_t k = 0; k < code_points.size(); ++k) {
            store_symbol(out + k * symbol_size, symbol_size, ranks.rank(code_points[k]));
        }
        pad_slot(hashes, slot);
    }
    lay_out_slices(hashes, slice_budget);
    return hashes;
}

IndexHashes prepare_index_hashes(std::span<const Picture> pictures) {
    std::size_t own = 0;
    for (const Picture& picture : pictures)
        own += picture.hash.size();
    const std::size_t freed = pictures.size() * (order_bytes_per_picture - sizeof(HashSlot));
    return prepare_index_hashes(pictures, own + (std::size_t{48} << 20) + freed);
}

}  // namespace kinview
