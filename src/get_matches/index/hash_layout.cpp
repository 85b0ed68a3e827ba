#include "get_matches/index/hash_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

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
    sliced.digit_bits = static_cast<unsigned>(std::bit_width(sliced.radix - 1));
    sliced.planes_per_position = sliced.digits * sliced.digit_bits;
}

// A symbol's digits as the planes hold them: digit j at bit j * digit_bits.
std::uint32_t plane_code(const SlicedHashes& sliced, std::uint32_t symbol) {
    std::uint32_t code = 0;
    for (unsigned j = 0; j < sliced.digits; ++j) {
        code |= (symbol % sliced.radix) << (j * sliced.digit_bits);
        symbol /= sliced.radix;
    }
    return code;
}

// Chooses the digits and the blocks and makes room for the planes; false, with no slices,
// when the hashes are too long for them or the planes would not fit `budget`. `length_of(i)`
// is candidate i's length in symbols; on success `hashes.lengths` holds them.
template <class LengthOf>
bool plan_slices(IndexHashes& hashes, LengthOf length_of, std::size_t budget,
                 bool own_planes = true) {
    SlicedHashes& sliced = hashes.sliced;
    const std::size_t count = hashes.candidate_count;
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < count; ++i)
        longest = std::max<std::uint64_t>(longest, length_of(i));
    choose_digits(sliced, hashes.symbol_count);
    if (sliced.digits == 0 || longest > sliced_max_length) {
        sliced = SlicedHashes{};
        return false;
    }
    sliced.count_bits = std::max(5u, static_cast<unsigned>(std::bit_width(longest)));

    const std::size_t block_count = (count + slice_lanes - 1) / slice_lanes;
    sliced.blocks.resize(block_count);
    std::uint64_t total = 0;
    std::size_t short_count = 0;
    for (std::size_t b = 0; b < block_count; ++b) {
        std::uint64_t length = 0;
        const std::size_t end = std::min(count, (b + 1) * slice_lanes);
        for (std::size_t i = b * slice_lanes; i < end; ++i)
            length = std::max<std::uint64_t>(length, length_of(i));
        for (std::size_t i = b * slice_lanes; i < end; ++i)
            short_count += length_of(i) < length ? 1 : 0;
        const std::uint64_t width = (length + slice_chunk - 1) / slice_chunk * slice_chunk;
        sliced.blocks[b] = {total, width, length, 0, 0};
        sliced.widest = std::max(sliced.widest, width);
        total += length * sliced.planes_per_position;
    }
    if (total * sizeof(LaneVector) + short_count * sizeof(std::uint32_t) +
            count * sizeof(std::uint16_t) >
        budget) {
        sliced = SlicedHashes{};
        return false;
    }
    hashes.lengths.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        hashes.lengths[i] = static_cast<std::uint16_t>(length_of(i));
    sliced.short_lanes.reserve(short_count);
    for (std::size_t b = 0; b < block_count; ++b) {
        SlicedBlock& block = sliced.blocks[b];
        block.first_short = sliced.short_lanes.size();
        const std::size_t end = std::min(count, (b + 1) * slice_lanes);
        for (std::size_t i = b * slice_lanes; i < end; ++i) {
            const std::uint64_t length = hashes.lengths[i];
            if (length < block.length) {
                sliced.short_lanes.push_back(
                    static_cast<std::uint32_t>(length << short_lane_bits | (i % slice_lanes)));
            }
        }
        block.end_short = sliced.short_lanes.size();
        std::sort(sliced.short_lanes.begin() + static_cast<std::ptrdiff_t>(block.first_short),
                  sliced.short_lanes.end());
    }
    if (own_planes) {
        sliced.planes.own.resize(total);  // zero: fresh from the allocator
    } else {
        sliced.planes.adopted_count = total;
    }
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

constexpr std::uint64_t low_bits = 0x0101010101010101u;
// Bit 8m of a word of bits at 0, 8, .., 56 goes to bit 56 + m of the product: no two of the
// partial products meet, so the top byte holds the eight bits side by side.
constexpr std::uint64_t gather_bits = 0x0102040810204080u;

// Swaps the bits of `mask` << shift in a with those of `mask` in b.
inline void swap_bits(std::uint64_t& a, std::uint64_t& b, unsigned shift, std::uint64_t mask) {
    const std::uint64_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// Byte i of word p becomes byte p of word i: three rounds of swapping halves, quarters and
// eighths between words 4, 2 and 1 apart.
inline void transpose_bytes(std::uint64_t (&w)[8]) {
    for (unsigned i = 0; i < 4; ++i)
        swap_bits(w[i], w[i + 4], 32, 0x00000000FFFFFFFFu);
    for (unsigned i : {0u, 1u, 4u, 5u})
        swap_bits(w[i], w[i + 2], 16, 0x0000FFFF0000FFFFu);
    for (unsigned i : {0u, 2u, 4u, 6u})
        swap_bits(w[i], w[i + 1], 8, 0x00FF00FF00FF00FFu);
}

// The planes of one block from its lanes' one-byte codes, the positions of lane l from
// rows[l * width] on: eight lanes and eight positions at a time, read as eight words and
// transposed, so that a word holds one position's codes of eight lanes; then a multiply
// gathers bit i of each of its bytes into the byte of plane i, so that every bit costs a few
// operations on words instead of a write of its own.
template <unsigned Planes, class WordsOf>
void planes_from_words(SlicedHashes& sliced, const SlicedBlock& block, WordsOf words_of) {
    auto* planes = reinterpret_cast<std::uint8_t*>(sliced.planes.data() + block.offset);
    for (std::uint64_t first = 0; first < block.length; first += 8) {
        const std::uint64_t positions = std::min<std::uint64_t>(8, block.length - first);
        for (std::size_t g = 0; g < slice_lanes / 8; ++g) {
            std::uint64_t words[8];
            words_of(g, first, positions, words);
            transpose_bytes(words);
            for (std::uint64_t p = 0; p < positions; ++p) {
                std::uint8_t* position = planes + (first + p) * Planes * slice_bytes + g;
                for (unsigned i = 0; i < Planes; ++i) {
                    position[i * slice_bytes] = static_cast<std::uint8_t>(
                        (((words[p] >> i) & low_bits) * gather_bits) >> 56);
                }
            }
        }
    }
}

template <unsigned Planes>
void planes_from_byte_rows(SlicedHashes& sliced, const SlicedBlock& block,
                           const std::uint8_t* rows) {
    planes_from_words<Planes>(
        sliced, block,
        [&](std::size_t g, std::uint64_t first, std::uint64_t, std::uint64_t(&words)[8]) {
            for (unsigned m = 0; m < 8; ++m)
                std::memcpy(&words[m], rows + (8 * g + m) * block.width + first, 8);
        });
}

// Four bits of each of four bytes, low first, spread over the low halves of eight bytes.
inline std::uint64_t spread_nibbles(std::uint32_t x) {
    std::uint64_t t = x;
    t = (t | t << 16) & 0x0000FFFF0000FFFFu;
    t = (t | t << 8) & 0x00FF00FF00FF00FFu;
    return (t | t << 4) & 0x0F0F0F0F0F0F0F0Fu;
}

// The same from `lanes` hashes packed two codes a byte, `hash_bytes` each from `held` on, whose
// bytes `pair_code` turns into two plane codes: the codes of eight positions come as one word
// each, without rows in between.
template <unsigned Planes>
void planes_from_nibbles(SlicedHashes& sliced, const SlicedBlock& block, const std::uint8_t* held,
                         std::size_t hash_bytes, std::size_t lanes,
                         const std::array<std::uint8_t, 256>& pair_code) {
    planes_from_words<Planes>(
        sliced, block,
        [&](std::size_t g, std::uint64_t first, std::uint64_t positions, std::uint64_t(&words)[8]) {
            for (unsigned m = 0; m < 8; ++m) {
                const std::size_t lane = 8 * g + m;
                std::uint32_t codes = 0;
                if (lane < lanes) {
                    const std::uint8_t* at = held + lane * hash_bytes + first / 2;
                    if (positions == 8) {
                        codes = std::uint32_t{pair_code[at[0]]} |
                                std::uint32_t{pair_code[at[1]]} << 8 |
                                std::uint32_t{pair_code[at[2]]} << 16 |
                                std::uint32_t{pair_code[at[3]]} << 24;
                    } else {
                        for (unsigned q = 0; q < positions / 2; ++q)
                            codes |= std::uint32_t{pair_code[at[q]]} << (8 * q);
                    }
                }
                words[m] = spread_nibbles(codes);
            }
        });
}

// An 8 x 8 matrix of bits, row r in byte r, transposed: bit c of byte r goes to bit r of byte c.
inline std::uint64_t transpose_bits(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAu;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCu;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0u;
    return x ^ t ^ (t << 28);
}

// Four planes a position: a byte of two plane codes from each of eight lanes is a matrix of
// bits whose transpose holds the eight plane bytes of the two positions, in their order.
void planes_from_four_bit_codes(SlicedHashes& sliced, const SlicedBlock& block,
                                const std::uint8_t* held, std::size_t hash_bytes, std::size_t lanes,
                                const std::array<std::uint8_t, 256>& pair_code) {
    auto* planes = reinterpret_cast<std::uint8_t*>(sliced.planes.data() + block.offset);
    for (std::size_t q = 0; q < block.length / 2; ++q) {
        std::uint8_t* rows = planes + 8 * q * slice_bytes;
        for (std::size_t g = 0; g < slice_lanes / 8; ++g) {
            std::uint64_t x = 0;
            const std::size_t first_lane = 8 * g;
            const std::size_t end =
                std::min<std::size_t>(8, lanes > first_lane ? lanes - first_lane : 0);
            for (std::size_t m = 0; m < end; ++m)
                x |= std::uint64_t{pair_code[held[(first_lane + m) * hash_bytes + q]]} << (8 * m);
            x = transpose_bits(x);
            for (unsigned j = 0; j < 8; ++j)
                rows[j * slice_bytes + g] = static_cast<std::uint8_t>(x >> (8 * j));
        }
    }
}

void planes_of_nibbles(SlicedHashes& sliced, const SlicedBlock& block, const std::uint8_t* held,
                       std::size_t hash_bytes, std::size_t lanes,
                       const std::array<std::uint8_t, 256>& pair_code) {
    if (sliced.planes_per_position == 4 && block.length % 2 == 0) {
        return planes_from_four_bit_codes(sliced, block, held, hash_bytes, lanes, pair_code);
    }
    switch (sliced.planes_per_position) {
        case 1:
            return planes_from_nibbles<1>(sliced, block, held, hash_bytes, lanes, pair_code);
        case 2:
            return planes_from_nibbles<2>(sliced, block, held, hash_bytes, lanes, pair_code);
        case 3:
            return planes_from_nibbles<3>(sliced, block, held, hash_bytes, lanes, pair_code);
        default:
            return planes_from_nibbles<4>(sliced, block, held, hash_bytes, lanes, pair_code);
    }
}

// The same for codes of `code_bytes` bytes each: byte q of eight lanes' codes gathered into a
// word for each position.
void planes_from_rows(SlicedHashes& sliced, const SlicedBlock& block, const std::uint8_t* rows,
                      unsigned code_bytes) {
    const std::size_t plane_count = sliced.planes_per_position;
    const std::size_t lane_stride = block.width * code_bytes;
    auto* planes = reinterpret_cast<std::uint8_t*>(sliced.planes.data() + block.offset);
    for (std::uint64_t k = 0; k < block.length; ++k) {
        std::uint8_t* position = planes + k * plane_count * slice_bytes;
        for (std::size_t g = 0; g < slice_lanes / 8; ++g) {
            const std::uint8_t* at = rows + 8 * g * lane_stride + k * code_bytes;
            for (unsigned q = 0; q < code_bytes; ++q) {
                std::uint64_t word = 0;
                for (unsigned m = 0; m < 8; ++m)
                    word |= std::uint64_t{at[m * lane_stride + q]} << (8 * m);
                const std::size_t end = std::min<std::size_t>(plane_count, 8 * q + 8);
                for (std::size_t i = 8 * q; i < end; ++i) {
                    position[i * slice_bytes + g] = static_cast<std::uint8_t>(
                        (((word >> (i - 8 * q)) & low_bits) * gather_bits) >> 56);
                }
            }
        }
    }
}

void planes_of_block(SlicedHashes& sliced, const SlicedBlock& block, const std::uint8_t* rows,
                     unsigned code_bytes) {
    if (code_bytes == 1) {
        switch (sliced.planes_per_position) {
            case 1:
                return planes_from_byte_rows<1>(sliced, block, rows);
            case 2:
                return planes_from_byte_rows<2>(sliced, block, rows);
            case 3:
                return planes_from_byte_rows<3>(sliced, block, rows);
            case 4:
                return planes_from_byte_rows<4>(sliced, block, rows);
            case 5:
                return planes_from_byte_rows<5>(sliced, block, rows);
            case 6:
                return planes_from_byte_rows<6>(sliced, block, rows);
            case 7:
                return planes_from_byte_rows<7>(sliced, block, rows);
            default:
                return planes_from_byte_rows<8>(sliced, block, rows);
        }
    }
    planes_from_rows(sliced, block, rows, code_bytes);
}

// Lays out the planned slices a block at a time: every lane's codes gathered into rows of the
// block's width (zero past each hash's end, as the expansion masks those positions anyway),
// then turned into planes. `codes_of(i, row)` writes candidate i's codes, `code_bytes` bytes
// each, to `row`.
template <class CodesOf>
void lay_out_planes(IndexHashes& hashes, unsigned code_bytes, CodesOf codes_of) {
    SlicedHashes& sliced = hashes.sliced;
    std::vector<std::uint8_t> rows(slice_lanes * sliced.widest * code_bytes);
    const std::size_t count = hashes.candidate_count;
    for (std::size_t b = 0; b < sliced.blocks.size(); ++b) {
        const SlicedBlock& block = sliced.blocks[b];
        if (code_bytes == 0 || block.length == 0) continue;  // no planes
        std::fill(rows.begin(), rows.end(), 0);
        const std::size_t end = std::min(count, (b + 1) * slice_lanes);
        for (std::size_t i = b * slice_lanes; i < end; ++i)
            codes_of(i, rows.data() + (i % slice_lanes) * block.width * code_bytes);
        planes_of_block(sliced, block, rows.data(), code_bytes);
    }
}

unsigned code_bytes_of(const SlicedHashes& sliced) {
    return (sliced.planes_per_position + 7) / 8;
}

// The slots of `length_of(i)` symbols each, laid out back to back.
template <class LengthOf>
void lay_out_slots(IndexHashes& hashes, LengthOf length_of) {
    hashes.slots.resize(hashes.candidate_count);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < hashes.slots.size(); ++i) {
        HashSlot& slot = hashes.slots[i];
        slot.length = length_of(i);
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
// planes may take their room without raising the run's peak.
constexpr std::size_t order_bytes_per_picture = 40;

// Hashes of one-byte symbols (ASCII, or the streamed load's): candidate i's `length_of(i)` bytes,
// which `text_of(i)` gives; `present` the bytes that occur. With `pictures`, the hashes' own text,
// which the planes then leave out. Whether the planes of `packed` fit over its own block: no more
// bits a position than a symbol takes there, each block of lanes' planes no further on than its
// hashes, and the block aligned for the kernels' loads.
bool planes_fit_in_place(const IndexHashes& hashes, const PackedHashes& packed) {
    const SlicedHashes& sliced = hashes.sliced;
    const std::size_t total = sliced.planes.adopted_count * sizeof(LaneVector);
    return sliced.planes_per_position <= (packed.two_per_byte ? 4u : 8u) &&
           total <= packed.block->capacity &&
           reinterpret_cast<std::uintptr_t>(packed.block->data) % alignof(LaneVector) == 0;
}

// Lays the planes out over the packed hashes, block by block: a block's planes take no more
// room than its hashes, so they overwrite only hashes already read (the block's own ones are
// copied out first).
void planes_in_place(IndexHashes& hashes, const PackedHashes& packed,
                     const std::array<std::uint8_t, 256>& code_of) {
    SlicedHashes& sliced = hashes.sliced;
    sliced.planes.adopted = std::move(*packed.block);
    const std::uint64_t length = packed.length;
    const std::size_t hash_bytes = packed.two_per_byte ? length / 2 : length;
    std::array<std::uint8_t, 256> stored_code{};
    if (packed.two_per_byte) {
        // A byte of two codes as the byte of their two plane codes.
        for (unsigned x = 0; x < 256; ++x) {
            stored_code[x] = static_cast<std::uint8_t>(code_of[packed.byte_of_code[x & 15]] |
                                                       code_of[packed.byte_of_code[x >> 4]] << 4);
        }
    } else {
        stored_code = code_of;
    }
    std::vector<std::uint8_t> held(slice_lanes * hash_bytes);
    std::vector<std::uint8_t> rows(packed.two_per_byte ? 0 : slice_lanes * sliced.widest);
    const std::size_t count = hashes.candidate_count;
    for (std::size_t b = 0; b < sliced.blocks.size(); ++b) {
        const SlicedBlock& block = sliced.blocks[b];
        if (sliced.planes_per_position == 0 || block.length == 0) continue;  // no planes
        const std::size_t lanes = std::min(count - b * slice_lanes, slice_lanes);
        std::memcpy(held.data(), sliced.planes.adopted.data + b * slice_lanes * hash_bytes,
                    lanes * hash_bytes);
        if (packed.two_per_byte) {
            planes_of_nibbles(sliced, block, held.data(), hash_bytes, lanes, stored_code);
            continue;
        }
        std::fill(rows.begin(), rows.end(), 0);
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const std::uint8_t* hash = held.data() + lane * hash_bytes;
            std::uint8_t* row = rows.data() + lane * block.width;
            for (std::size_t k = 0; k < hash_bytes; ++k)
                row[k] = stored_code[hash[k]];
        }
        planes_of_block(sliced, block, rows.data(), 1);
    }
}

template <class LengthOf, class TextOf>
void ascii_hashes(IndexHashes& hashes, const std::array<bool, 256>& present, LengthOf length_of,
                  TextOf text_of, std::size_t slice_budget, std::span<const Picture> pictures,
                  const PackedHashes* packed = nullptr) {
    // Bytes become their rank among the bytes that occur, like any other code point.
    for (std::size_t c = 0; c < hashes.byte_rank.size(); ++c) {
        hashes.byte_rank[c] = static_cast<std::uint8_t>(hashes.symbol_count);
        hashes.symbol_count += present[c] ? 1 : 0;
    }
    // Slices are laid out from the hashes themselves, and no slots are kept.
    hashes.symbols_in_text = !pictures.empty();
    hashes.pictures = pictures;
    if (plan_slices(hashes, length_of, slice_budget, packed == nullptr)) {
        // At most 254 symbols: two digits of base 16 at most, a code in one byte.
        std::array<std::uint8_t, 256> code_of{};
        for (std::size_t c = 0; c < 256; ++c) {
            if (present[c])
                code_of[c] =
                    static_cast<std::uint8_t>(plane_code(hashes.sliced, hashes.byte_rank[c]));
        }
        if (packed != nullptr) {
            if (planes_fit_in_place(hashes, *packed))
                return planes_in_place(hashes, *packed, code_of);
            hashes.sliced.planes.own.resize(hashes.sliced.planes.adopted_count);
            hashes.sliced.planes.adopted_count = 0;
        }
        lay_out_planes(hashes, std::min(code_bytes_of(hashes.sliced), 1u),
                       [&](std::size_t i, std::uint8_t* row) {
                           const std::string_view hash = text_of(i);
                           for (std::size_t k = 0; k < hash.size(); ++k)
                               row[k] = code_of[static_cast<unsigned char>(hash[k])];
                       });
        return;
    }
    hashes.symbols_in_text = false;
    hashes.pictures = {};
    lay_out_slots(hashes, length_of);
    for (std::size_t i = 0; i < hashes.candidate_count; ++i) {
        const HashSlot& slot = hashes.slots[i];
        if (slot.width_blocks == 0) continue;  // an empty hash takes no space
        std::uint8_t* out = hashes.bytes.data() + slot.offset;
        const std::string_view hash = text_of(i);
        for (std::size_t k = 0; k < hash.size(); ++k)
            out[k] = hashes.byte_rank[static_cast<unsigned char>(hash[k])];
        pad_slot(hashes, slot);
    }
}

// Hashes of `hashes.symbol_count` dense symbols of any size: candidate i's `length_of(i)`
// symbols, which `symbols_of(i, out)` writes to `out`. `lengths_done()` is called once the
// lengths are no longer read, so that their caller may give them back.
template <class LengthOf, class SymbolsOf, class LengthsDone>
void coded_hashes(IndexHashes& hashes, LengthOf length_of, SymbolsOf symbols_of,
                  std::size_t slice_budget, LengthsDone lengths_done) {
    const std::uint32_t distinct = hashes.symbol_count;
    hashes.symbol_size = distinct <= 254 ? 1 : distinct <= 65534 ? 2 : 4;
    std::vector<std::uint32_t> symbols;
    if (plan_slices(hashes, length_of, slice_budget)) {
        // The planes straight from the symbols: no slots are written.
        lengths_done();
        const unsigned code_bytes = code_bytes_of(hashes.sliced);
        std::vector<std::uint32_t> codes(distinct);
        for (std::uint32_t symbol = 0; symbol < distinct; ++symbol)
            codes[symbol] = plane_code(hashes.sliced, symbol);
        lay_out_planes(hashes, code_bytes, [&](std::size_t i, std::uint8_t* row) {
            symbols_of(i, symbols);
            for (std::size_t k = 0; k < symbols.size(); ++k) {
                const std::uint32_t code = codes[symbols[k]];
                for (unsigned q = 0; q < code_bytes; ++q)
                    row[k * code_bytes + q] = static_cast<std::uint8_t>(code >> (8 * q));
            }
        });
        return;
    }
    const unsigned symbol_size = hashes.symbol_size;
    lay_out_slots(hashes, length_of);
    lengths_done();
    for (std::size_t i = 0; i < hashes.candidate_count; ++i) {
        const HashSlot& slot = hashes.slots[i];
        if (slot.width_blocks == 0) continue;
        std::uint8_t* out = hashes.bytes.data() + slot.offset;
        symbols_of(i, symbols);
        for (std::size_t k = 0; k < symbols.size(); ++k)
            store_symbol(out + k * symbol_size, symbol_size, symbols[k]);
        pad_slot(hashes, slot);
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

void read_symbols(const IndexHashes& hashes, std::size_t c, std::uint32_t* out) {
    if (hashes.symbols_in_text) {
        const std::string_view hash = hashes.pictures[c].hash;
        for (std::size_t k = 0; k < hash.size(); ++k)
            out[k] = hashes.byte_rank[static_cast<unsigned char>(hash[k])];
        return;
    }
    const SlicedHashes& sliced = hashes.sliced;
    if (sliced.digits != 0) {
        const std::size_t lane = c % slice_lanes;
        const LaneVector* position = sliced.planes.data() + sliced.blocks[c / slice_lanes].offset;
        const std::uint32_t digit_mask = (std::uint32_t{1} << sliced.digit_bits) - 1;
        for (std::uint64_t k = 0; k < hashes.lengths[c];
             ++k, position += sliced.planes_per_position) {
            std::uint32_t code = 0;
            for (unsigned i = 0; i < sliced.planes_per_position; ++i)
                code |=
                    static_cast<std::uint32_t>((position[i].words[lane / 64] >> (lane % 64)) & 1)
                    << i;
            std::uint32_t symbol = 0;
            for (unsigned j = sliced.digits; j-- > 0;)
                symbol = symbol * sliced.radix + (code >> (j * sliced.digit_bits) & digit_mask);
            out[k] = symbol;
        }
        return;
    }
    const HashSlot& slot = hashes.slots[c];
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
        for (char c : pictures[i].hash)
            present[static_cast<unsigned char>(c)] = true;
    }
    if (std::none_of(present.begin() + 128, present.end(), [](bool p) { return p; })) {
        ascii_hashes(
            hashes, present, [&](std::size_t i) { return pictures[i].hash.size(); },
            [&](std::size_t i) {
                fetch(i);
                return pictures[i].hash;
            },
            slice_budget, pictures);
        return hashes;
    }

    // Two passes over the text, decoding each hash twice, rather than holding every hash as
    // four-byte code points at once.
    CodePointRanks ranks;
    std::vector<char32_t> code_points;
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> lengths(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        decode_code_points(pictures[i].hash, code_points);
        for (char32_t c : code_points)
            ranks.mark(c);
        lengths[i] = code_points.size();
    }
    ranks.finish();
    hashes.symbol_count = ranks.distinct;
    coded_hashes(
        hashes, [&](std::size_t i) { return lengths[i]; },
        [&](std::size_t i, std::vector<std::uint32_t>& symbols) {
            decode_code_points(pictures[i].hash, code_points);
            symbols.resize(code_points.size());
            for (std::size_t k = 0; k < code_points.size(); ++k)
                symbols[k] = ranks.rank(code_points[k]);
        },
        slice_budget, [&] { lengths = {}; });
    return hashes;
}

IndexHashes prepare_ascii_index_hashes(std::size_t count, const std::array<bool, 256>& present,
                                       const std::function<std::uint64_t(std::size_t)>& length_of,
                                       const std::function<std::string_view(std::size_t)>& text_of,
                                       std::size_t slice_budget, const PackedHashes* packed) {
    IndexHashes hashes;
    hashes.candidate_count = count;
    if (packed != nullptr) {
        // One length: no call a candidate to learn it.
        const std::uint64_t length = packed->length;
        ascii_hashes(
            hashes, present, [length](std::size_t) { return length; }, text_of, slice_budget, {},
            packed);
    } else {
        ascii_hashes(hashes, present, length_of, text_of, slice_budget, {});
    }
    return hashes;
}

IndexHashes prepare_coded_index_hashes(
    std::size_t count, std::uint32_t symbol_count,
    const std::function<std::uint64_t(std::size_t)>& length_of,
    const std::function<void(std::size_t, std::vector<std::uint32_t>&)>& symbols_of,
    std::size_t slice_budget) {
    IndexHashes hashes;
    hashes.candidate_count = count;
    hashes.symbol_count = symbol_count;
    coded_hashes(hashes, length_of, symbols_of, slice_budget, [] {});
    return hashes;
}

std::size_t index_slice_budget(std::size_t count, std::size_t hash_bytes) {
    return hash_bytes + (std::size_t{48} << 20) + count * order_bytes_per_picture;
}

IndexHashes prepare_index_hashes(std::span<const Picture> pictures) {
    std::size_t own = 0;
    for (const Picture& picture : pictures)
        own += picture.hash.size();
    return prepare_index_hashes(pictures, index_slice_budget(pictures.size(), own));
}

}  // namespace kinview
