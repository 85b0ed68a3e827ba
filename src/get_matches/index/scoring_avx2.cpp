// The AVX2 scoring kernels.
//
// With column blocks (byte symbols, hashes of at most 255), 32 candidates are scored at once
// against each picture: one column of the block is compared with the picture's symbol at that
// position, broadcast to all 32 lanes, and the equal lanes are counted in byte accumulators;
// ten pictures share each column load. Otherwise each candidate is compared with each picture
// directly, 32 or 16 bytes at once, the equal ones counted with POPCNT.
//
// Compiled for AVX2 function by function (KINVIEW_TARGET_AVX2), so the rest of the program
// keeps running on any x86-64; score_group only calls this after checking the processor.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "get_matches/common/equal_bytes_avx2.hpp"
#include "get_matches/index/scoring_kernels.hpp"

namespace kinview {

namespace {

// Bits of the equal symbols: a symbol of S bytes sets S bits, so callers divide by S.
template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 inline unsigned equal_bits(__m256i a, __m256i b) {
    if constexpr (SymbolSize == 1) return count_equal_bytes_of(a, b);
    __m256i equal;
    if constexpr (SymbolSize == 2) {
        equal = _mm256_cmpeq_epi16(a, b);
    } else {
        equal = _mm256_cmpeq_epi32(a, b);
    }
    return static_cast<unsigned>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(equal))));
}

template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 inline unsigned equal_bits(__m128i a, __m128i b) {
    __m128i equal;
    if constexpr (SymbolSize == 1) {
        equal = _mm_cmpeq_epi8(a, b);
    } else if constexpr (SymbolSize == 2) {
        equal = _mm_cmpeq_epi16(a, b);
    } else {
        equal = _mm_cmpeq_epi32(a, b);
    }
    return static_cast<unsigned>(_mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(equal))));
}

KINVIEW_TARGET_AVX2 inline __m256i load32(const std::uint8_t* p) {
    return load_block(p);
}
KINVIEW_TARGET_AVX2 inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

constexpr unsigned log2_of(unsigned symbol_size) {
    return symbol_size == 1 ? 0 : symbol_size == 2 ? 1 : 2;
}

// One candidate of a known width (1 to 4 blocks, up to 64 bytes) against the whole group: the
// candidate stays in registers while the group's copies stream from the first-level cache.
template <unsigned SymbolSize, unsigned Blocks>
KINVIEW_TARGET_AVX2 void score_fixed_width(const GroupCopy& group, const std::uint8_t* candidate,
                                           std::uint32_t c, std::uint64_t* need,
                                           KeptMatches* tops) {
    const std::size_t stride = group.width_blocks * hash_block_size;
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    __m128i tail = _mm_setzero_si128();
    if constexpr (Blocks >= 2) low = load32(candidate);
    if constexpr (Blocks >= 4) high = load32(candidate + 32);
    if constexpr (Blocks % 2 == 1) tail = load16(candidate + (Blocks - 1) * 16);
    const std::uint8_t* picture = group.bytes;
    for (std::size_t p = 0; p < group.size; ++p, picture += stride) {
        unsigned bits = 0;
        if constexpr (Blocks >= 2) bits += equal_bits<SymbolSize>(load32(picture), low);
        if constexpr (Blocks >= 4) bits += equal_bits<SymbolSize>(load32(picture + 32), high);
        if constexpr (Blocks % 2 == 1) {
            bits += equal_bits<SymbolSize>(load16(picture + (Blocks - 1) * 16), tail);
        }
        const std::uint64_t match_sum = bits >> log2_of(SymbolSize);
        if (match_sum >= need[p]) [[unlikely]] {
            keep_match(tops[p], need[p], match_sum, c);
        }
    }
}

// Any width: 32 bytes at a time, then a last block of 16.
template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 void score_any_width(const GroupCopy& group, const std::uint8_t* candidate,
                                         std::uint64_t blocks, std::uint32_t c, std::uint64_t* need,
                                         KeptMatches* tops) {
    const std::size_t stride = group.width_blocks * hash_block_size;
    const std::uint8_t* picture = group.bytes;
    for (std::size_t p = 0; p < group.size; ++p, picture += stride) {
        std::uint64_t bits = 0;
        std::uint64_t b = 0;
        for (; b + 2 <= blocks; b += 2) {
            bits += equal_bits<SymbolSize>(load32(picture + b * 16), load32(candidate + b * 16));
        }
        if (b < blocks) {
            bits += equal_bits<SymbolSize>(load16(picture + b * 16), load16(candidate + b * 16));
        }
        const std::uint64_t match_sum = bits >> log2_of(SymbolSize);
        if (match_sum >= need[p]) [[unlikely]] {
            keep_match(tops[p], need[p], match_sum, c);
        }
    }
}

template <unsigned SymbolSize>
KINVIEW_TARGET_AVX2 void score_all(const GroupCopy& group, const IndexHashes& hashes,
                                   std::uint64_t* need, KeptMatches* tops) {
    const std::uint8_t* bytes = hashes.bytes.data();
    for (std::uint32_t c = 0; c < hashes.slots.size(); ++c) {
        const HashSlot& slot = hashes.slots[c];
        const std::uint64_t blocks = std::min(group.width_blocks, slot.width_blocks);
        const std::uint8_t* candidate = bytes + slot.offset;
        switch (blocks) {
            case 0:
                score_fixed_width<SymbolSize, 0>(group, candidate, c, need, tops);
                break;
            case 1:
                score_fixed_width<SymbolSize, 1>(group, candidate, c, need, tops);
                break;
            case 2:
                score_fixed_width<SymbolSize, 2>(group, candidate, c, need, tops);
                break;
            case 3:
                score_fixed_width<SymbolSize, 3>(group, candidate, c, need, tops);
                break;
            case 4:
                score_fixed_width<SymbolSize, 4>(group, candidate, c, need, tops);
                break;
            default:
                score_any_width<SymbolSize>(group, candidate, blocks, c, need, tops);
                break;
        }
    }
}

// Pictures whose accumulators stay in registers while a column block is scored.
constexpr std::size_t column_rows = 10;

struct alignas(32) BroadcastSymbol {
    std::uint8_t lanes[column_block_lanes];
};

// An equal lane is all ones, that is -1: subtracting it counts one.
KINVIEW_TARGET_AVX2 inline void count_equal_lanes(__m256i& counts, __m256i symbols,
                                                  const BroadcastSymbol& symbol) {
    const __m256i broadcast = _mm256_load_si256(reinterpret_cast<const __m256i*>(symbol.lanes));
    counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(symbols, broadcast));
}

void set_floor(BroadcastSymbol& floor, std::uint64_t need) {
    std::memset(floor.lanes, static_cast<int>(std::min(need, column_max_length)),
                column_block_lanes);
}

// Per lane, how far the count falls short of the floor (zero once it reaches it).
KINVIEW_TARGET_AVX2 inline __m256i shortfall(const BroadcastSymbol& floor, __m256i counts) {
    return _mm256_subs_epu8(_mm256_load_si256(reinterpret_cast<const __m256i*>(floor.lanes)),
                            counts);
}

KINVIEW_TARGET_AVX2 inline std::uint32_t reached_lanes(__m256i shortfall) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(shortfall, _mm256_setzero_si256())));
}

KINVIEW_TARGET_AVX2 void score_column_blocks(const GroupCopy& group, const IndexHashes& hashes,
                                             std::uint64_t* need, KeptMatches* tops) {
    const std::size_t stride = group.width_blocks * hash_block_size;
    const std::uint64_t group_length = group.max_length;
    const std::size_t candidate_count = hashes.slots.size();
    // Row r of position k: the symbol of picture r at position k in all 32 lanes.
    std::vector<BroadcastSymbol> broadcast(std::max<std::uint64_t>(group_length, 1) * column_rows);

    for (std::size_t first = 0; first < group.size; first += column_rows) {
        const std::size_t rows = std::min(column_rows, group.size - first);
        for (std::uint64_t k = 0; k < group_length; ++k) {
            for (std::size_t r = 0; r < column_rows; ++r) {
                // Rows past the group and positions past a hash read the group pad.
                const std::uint8_t symbol = r < rows ? group.bytes[(first + r) * stride + k]
                                                     : static_cast<std::uint8_t>(group_pad(1));
                std::memset(broadcast[k * column_rows + r].lanes, symbol, column_block_lanes);
            }
        }

        // Each picture's need in every lane, capped at 255 (a count never exceeds it; the
        // exact comparison below settles a capped one). Rows past the group keep 255, which
        // their zero counts never reach.
        BroadcastSymbol floors[column_rows];
        for (std::size_t r = 0; r < column_rows; ++r) {
            set_floor(floors[r], r < rows ? need[first + r] : column_max_length);
        }

        for (std::size_t b = 0; b < hashes.column_blocks.size(); ++b) {
            const ColumnBlock& block = hashes.column_blocks[b];
            const std::uint8_t* column = hashes.column_bytes.data() + block.offset;
            const std::uint64_t width = std::min(block.width, group_length);
            // Ten named accumulators: an array of them would live on the stack.
            __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0, c4 = c0, c5 = c0,
                    c6 = c0, c7 = c0, c8 = c0, c9 = c0;
            const BroadcastSymbol* row = broadcast.data();
            for (std::uint64_t k = 0; k < width; ++k, column += column_block_lanes) {
                const __m256i symbols = load32(column);
                count_equal_lanes(c0, symbols, row[0]);
                count_equal_lanes(c1, symbols, row[1]);
                count_equal_lanes(c2, symbols, row[2]);
                count_equal_lanes(c3, symbols, row[3]);
                count_equal_lanes(c4, symbols, row[4]);
                count_equal_lanes(c5, symbols, row[5]);
                count_equal_lanes(c6, symbols, row[6]);
                count_equal_lanes(c7, symbols, row[7]);
                count_equal_lanes(c8, symbols, row[8]);
                count_equal_lanes(c9, symbols, row[9]);
                row += column_rows;
            }

            // A lane reaches its picture's need when need - count saturates to zero. One test
            // over all ten rows skips the block in the common case that none does.
            const __m256i short_of[column_rows] = {
                shortfall(floors[0], c0), shortfall(floors[1], c1), shortfall(floors[2], c2),
                shortfall(floors[3], c3), shortfall(floors[4], c4), shortfall(floors[5], c5),
                shortfall(floors[6], c6), shortfall(floors[7], c7), shortfall(floors[8], c8),
                shortfall(floors[9], c9)};
            __m256i least = short_of[0];
            for (std::size_t r = 1; r < column_rows; ++r) {
                least = _mm256_min_epu8(least, short_of[r]);
            }
            const std::size_t lane_base = b * column_block_lanes;
            const std::size_t lanes = std::min(column_block_lanes, candidate_count - lane_base);
            const std::uint32_t lane_mask = lanes == column_block_lanes ? ~0u : (1u << lanes) - 1;
            if ((reached_lanes(least) & lane_mask) == 0) [[likely]] {
                continue;
            }
            const __m256i counts[column_rows] = {c0, c1, c2, c3, c4, c5, c6, c7, c8, c9};
            for (std::size_t r = 0; r < rows; ++r) {
                std::uint32_t hits = reached_lanes(short_of[r]) & lane_mask;
                if (hits == 0) continue;
                const std::size_t p = first + r;
                alignas(32) std::uint8_t sums[column_block_lanes];
                _mm256_store_si256(reinterpret_cast<__m256i*>(sums), counts[r]);
                // Lanes in ascending candidate order; `need` may rise on the way.
                for (; hits != 0; hits &= hits - 1) {
                    const unsigned lane = static_cast<unsigned>(__builtin_ctz(hits));
                    if (sums[lane] >= need[p]) {
                        insert_match(tops[p], need[p], sums[lane],
                                     static_cast<std::uint32_t>(lane_base + lane));
                    }
                }
                set_floor(floors[r], need[p]);
            }
        }
    }
}

}  // namespace

KINVIEW_TARGET_AVX2 void score_candidates_avx2(const GroupCopy& group, const IndexHashes& hashes,
                                               std::uint64_t* need, KeptMatches* tops) {
    if (!hashes.column_blocks.empty()) return score_column_blocks(group, hashes, need, tops);
    switch (hashes.symbol_size) {
        case 1:
            return score_all<1>(group, hashes, need, tops);
        case 2:
            return score_all<2>(group, hashes, need, tops);
        default:
            return score_all<4>(group, hashes, need, tops);
    }
}

}  // namespace kinview
