/*
 * Finds the best candidates for a group of pictures by counting the positions where two hashes
 * hold the same symbol. For hashes in bit slices, each picture's symbols become offsets into an
 * expanded block, the kernel for the level runs, and its keys are decoded into KeptMatches.
 * Otherwise the group's hashes are copied into one padded buffer for a direct kernel, which raises
 * a `need` threshold per picture as matches are kept. Candidates must be visited in ascending
 * order, since ties go to the earlier one.
 */
#include "get_matches/index/scoring.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "get_matches/index/scoring_kernels.hpp"

namespace kinview {

namespace {

// Lanes of `symbol_size` bytes in a 64-bit word: the low bits of each, and the top bit.
template <unsigned SymbolSize>
constexpr std::uint64_t lane_low_bits = SymbolSize == 1   ? 0x0101010101010101u
                                        : SymbolSize == 2 ? 0x0001000100010001u
                                                          : 0x0000000100000001u;
template <unsigned SymbolSize>
constexpr std::uint64_t lane_top_bits = lane_low_bits<SymbolSize> << (8 * SymbolSize - 1);

// Number of equal lanes of two words, without a popcount instruction: a lane of a ^ b is zero
// exactly when adding the lane's lower bits to all-ones-but-top carries nothing into its top.
template <unsigned SymbolSize>
std::uint64_t equal_lanes(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t low_bits = ~lane_top_bits<SymbolSize>;
    const std::uint64_t x = a ^ b;
    // With one-byte lanes, low_bits is 0x7F per lane. A lane of x equal to 0x00 gives 0x7F, top
    // bit clear; 0x01 gives 0x80, top bit set; 0x80 has no lower bits, so only the final OR with x
    // marks it. The sum is at most 0x7F + 0x7F = 0xFE, so no lane carries into the next.
    const std::uint64_t nonzero = ((x & low_bits) + low_bits) | x;
    const std::uint64_t zero_lanes = (~nonzero & lane_top_bits<SymbolSize>) >> (8 * SymbolSize - 1);
    // Each lane holds 0 or 1; the multiply sums them into the top lane.
    return (zero_lanes * lane_low_bits<SymbolSize>) >> (64 - 8 * SymbolSize);
}

// memcpy reads a word at any alignment. Byte order does not matter, as both sides load the same
// way and only equal lanes are counted.
std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

template <unsigned SymbolSize>
void score_swar(const GroupCopy& group, const IndexHashes& hashes, std::uint64_t* need,
                KeptMatches* tops) {
    const std::size_t group_stride = group.width_blocks * hash_block_size;
    for (std::uint32_t c = 0; c < hashes.slots.size(); ++c) {
        const HashSlot& slot = hashes.slots[c];
        const std::uint8_t* candidate = hashes.bytes.data() + slot.offset;
        // A 16-byte block is two words. Taking the smaller width keeps both reads inside their own
        // hash.
        const std::size_t words = std::min(group.width_blocks, slot.width_blocks) * 2;
        const std::uint8_t* picture = group.bytes;
        for (std::size_t p = 0; p < group.size; ++p, picture += group_stride) {
            std::uint64_t match_sum = 0;
            for (std::size_t w = 0; w < words; ++w) {
                match_sum += equal_lanes<SymbolSize>(load_word(picture + 8 * w),
                                                     load_word(candidate + 8 * w));
            }
            if (match_sum >= need[p]) keep_match(tops[p], need[p], match_sum, c);
        }
    }
}

}  // namespace

void keep_match(KeptMatches& top, std::uint64_t& need, std::uint64_t match_sum,
                std::uint32_t candidate) {
    insert_match(top, need, match_sum, candidate);
}

void score_candidates_swar(const GroupCopy& group, const IndexHashes& hashes, std::uint64_t* need,
                           KeptMatches* tops) {
    switch (hashes.symbol_size) {
        case 1:
            return score_swar<1>(group, hashes, need, tops);
        case 2:
            return score_swar<2>(group, hashes, need, tops);
        default:
            return score_swar<4>(group, hashes, need, tops);
    }
}

namespace {

// What one pass of the bit-sliced kernels reads of a block, at most (unless one chunk is more):
// with the counts between passes it stays within the first-level data cache.
constexpr std::size_t pass_bytes = 32 * 1024;

void score_sliced(VectorLevel level, const IndexHashes& hashes,
                  std::span<const std::uint32_t> group, std::span<KeptMatches> tops) {
    const SlicedHashes& sliced = hashes.sliced;
    SlicedGroup copy;
    copy.size = group.size();
    std::uint64_t longest = 0;
    for (std::uint32_t picture : group)
        longest = std::max(longest, hash_length(hashes, picture));
    // Rounds up to whole chunks because the kernel reads a full chunk of positions at once: with
    // chunks of 16, a longest hash of 20 symbols gets a stride of 32.
    copy.stride = (longest + slice_chunk - 1) / slice_chunk * slice_chunk;
    // Positions past a picture's end read the block's zero vector, at offset 0.
    copy.offsets.assign(group.size() * sliced.digits * copy.stride, 0);
    copy.lengths.resize(group.size());
    copy.rows.assign(group.size(), SlicedRow{});
    copy.state.resize(group.size() * sliced.count_bits);
    copy.block.resize(1 + sliced.widest * sliced.vectors_per_position);
    const std::size_t chunk_bytes = slice_chunk * sliced.vectors_per_position * slice_bytes;
    // At least one chunk, since the kernel's pass loop advances by this number and would never end
    // at 0.
    copy.pass_chunks = std::max<std::size_t>(1, pass_bytes / chunk_bytes);
    std::vector<std::uint32_t> symbols(longest);
    for (std::size_t p = 0; p < group.size(); ++p) {
        const std::uint64_t length = hash_length(hashes, group[p]);
        copy.lengths[p] = length;
        std::uint32_t* offsets = copy.offsets.data() + p * sliced.digits * copy.stride;
        read_symbols(hashes, group[p], symbols.data());
        for (std::uint64_t k = 0; k < length; ++k) {
            const std::uint32_t* digits = sliced.digit_vectors.data() + symbols[k] * sliced.digits;
            // The 1 skips the zero vector at the start of the block. With 10 vectors per position,
            // digit vector 3 at position 2 is vector 1 + 20 + 3 = 24.
            const std::uint64_t position = 1 + k * sliced.vectors_per_position;
            for (unsigned j = 0; j < sliced.digits; ++j) {
                offsets[j * copy.stride + k] =
                    static_cast<std::uint32_t>((position + digits[j]) * slice_bytes);
            }
        }
    }

    if (level >= VectorLevel::avx512) {
        score_sliced_avx512(hashes, copy);
    } else if (level >= VectorLevel::avx2) {
        score_sliced_avx2(hashes, copy);
    } else {
        score_sliced_portable(hashes, copy);
    }

    for (std::size_t p = 0; p < group.size(); ++p) {
        KeptMatches& top = tops[p];
        top = KeptMatches{};
        // A row's need stays 0 until all its places are filled, so even candidates without a
        // single match are taken and this many places hold a key. The places beyond hold 0, which
        // would decode to candidate 0xFFFFFFFF.
        top.count = std::min<std::size_t>(kept_match_count, hashes.candidate_count);
        for (std::size_t k = 0; k < top.count; ++k) {
            const std::uint64_t key = copy.rows[p].keys[k];
            // Undoes sliced_key: match_sum 5 for candidate 2 was stored as 5 << 32 | 0xFFFFFFFD,
            // and 0xFFFFFFFF - 0xFFFFFFFD gives back 2.
            top.match_sums[k] = key >> 32;
            top.candidates[k] = 0xFFFFFFFFu - static_cast<std::uint32_t>(key);
        }
    }
}

}  // namespace

void score_group(VectorLevel level, const IndexHashes& hashes, std::span<const std::uint32_t> group,
                 std::span<KeptMatches> tops) {
    if (hashes.sliced.digits != 0) return score_sliced(level, hashes, group, tops);
    const unsigned symbol_size = hashes.symbol_size;
    std::uint64_t width_blocks = 0;
    std::uint64_t max_length = 0;
    for (std::uint32_t picture : group) {
        width_blocks = std::max(width_blocks, hashes.slots[picture].width_blocks);
        max_length = std::max(max_length, hashes.slots[picture].length);
    }
    const std::size_t stride = width_blocks * hash_block_size;
    std::vector<std::uint8_t> bytes(group.size() * stride);
    for (std::size_t p = 0; p < group.size(); ++p) {
        const HashSlot& slot = hashes.slots[group[p]];
        std::uint8_t* out = bytes.data() + p * stride;
        const std::size_t used = slot.length * symbol_size;
        if (stride == 0) break;  // every hash of the group is empty
        if (used != 0) std::memcpy(out, hashes.bytes.data() + slot.offset, used);
        // Pads the rest of the stride so that kernels can compare whole blocks. Five 2-byte
        // symbols in a 16-byte stride use 10 bytes and leave room for 3 pad symbols.
        fill_symbols(out + used, symbol_size, group_pad(symbol_size),
                     (stride - used) / symbol_size);
    }

    const GroupCopy copy{bytes.data(), group.size(), width_blocks, max_length};
    // Thresholds and kept matches both start empty because the kernels insert into what they find:
    // matches left in `tops` would compete with the new ones.
    std::vector<std::uint64_t> need(group.size(), 0);
    std::fill(tops.begin(), tops.end(), KeptMatches{});
    if (level >= VectorLevel::avx2) {
        score_candidates_avx2(copy, hashes, need.data(), tops.data());
    } else {
        score_candidates_swar(copy, hashes, need.data(), tops.data());
    }
}

}  // namespace kinview
