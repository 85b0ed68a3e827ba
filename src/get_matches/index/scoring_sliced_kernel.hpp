// The bit-sliced scoring kernel, written once for every vector width.
//
// Each level's file (scoring_sliced_portable.cpp, _avx2.cpp, _avx512.cpp) defines
// KINVIEW_SLICED_TARGET (its target attribute, or nothing) and a `Lanes` record of vector
// steps, then includes this header, once: everything here lands in that file's anonymous
// namespace, compiled for that level. Lanes provides:
//   Vec, bytes (8, 32 or 64)                 a lane vector and its size
//   load(p), zero(), all_if(bool)            all_if: every bit set when true, else none
//   both(a, b), flip(a, b), but_not(a, b)   a AND b, a XOR b, a AND NOT b
//   full_add(a, b, c, sum, carry)            the bitwise full adder
//   majority(a, b, c)                        each bit set in at least two of the three
//   any(v), store(words, v)
//   popcount(word)
//
// Each block is first expanded from its planes into the lane vectors of every digit value
// (expand_block), in a buffer of the group that the counting then reads from the caches.
//
// For one picture and one part of a block (a vector's width of lanes), each position loads the
// vector of the picture's symbol there (per digit, ANDed), a bit per lane: "this candidate has
// the same symbol here". Sixteen positions are summed by a carry-save adder tree into the
// planes of weight 1, 2, 4 and 8, its carries of weight 16 counted in `high` planes, so after
// the last position plane i holds bit i of every lane's count. The count is compared with the
// picture's need by a borrow chain, and only when some lane reaches it do the planes leave the
// registers, for keep_reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "get_matches/index/scoring_kernels.hpp"

namespace kinview {
namespace {

// Writes block b's lane vectors to `out`: the zero vector, then for each position of the
// block's width and each digit the vectors of its values. A digit's vectors come from its bit
// planes by halving: the lanes present split on the digit's lowest bit into two sets, each on
// the next bit into two more, until each set holds the lanes of one value.
template <unsigned DigitBits>
KINVIEW_SLICED_TARGET void expand_block(const SlicedHashes& sliced, std::size_t b,
                                        std::uint64_t lanes, std::uint8_t* out) {
    using Vec = Lanes::Vec;
    constexpr std::size_t parts = slice_bytes / Lanes::bytes;
    constexpr unsigned words = slice_lanes / 64;
    const SlicedBlock& block = sliced.blocks[b];
    const std::size_t plane_count = sliced.planes_per_position;
    const std::size_t position_bytes = sliced.vectors_per_position * slice_bytes;
    alignas(64) std::uint64_t present[words];
    for (unsigned w = 0; w < words; ++w) {
        present[w] = lanes >= 64 * (w + 1) ? ~std::uint64_t{0}
                     : lanes <= 64 * w     ? 0
                                           : ~std::uint64_t{0} >> (64 * (w + 1) - lanes);
    }
    std::memset(out, 0, slice_bytes);
    out += slice_bytes;
    const std::uint32_t* next_short = sliced.short_lanes.data() + block.first_short;
    const std::uint32_t* end_short = sliced.short_lanes.data() + block.end_short;
    const auto* planes = reinterpret_cast<const std::uint8_t*>(sliced.planes.data() + block.offset);
    for (std::uint64_t k = 0; k < block.width; ++k, out += position_bytes) {
        if (k >= block.length) {
            std::memset(out, 0, position_bytes);
            continue;
        }
        for (; next_short != end_short && (*next_short >> short_lane_bits) <= k; ++next_short) {
            const std::uint32_t lane = *next_short & (slice_lanes - 1);
            present[lane / 64] &= ~(std::uint64_t{1} << (lane % 64));
        }
        const std::uint8_t* plane = planes + k * plane_count * slice_bytes;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t at = part * Lanes::bytes;
            const Vec lanes_present =
                Lanes::load(reinterpret_cast<const std::uint8_t*>(present) + at);
            for (unsigned j = 0; j < sliced.digits; ++j) {
                Vec sets[1u << DigitBits] = {};
                sets[0] = lanes_present;
                for (unsigned i = 0; i < DigitBits; ++i) {
                    const Vec bit = Lanes::load(plane + (j * DigitBits + i) * slice_bytes + at);
                    for (unsigned m = 1u << i; m-- > 0;) {
                        sets[m | 1u << i] = Lanes::both(sets[m], bit);
                        sets[m] = Lanes::but_not(sets[m], bit);
                    }
                }
                for (unsigned v = 0; v < sliced.radix; ++v) {
                    Lanes::store(reinterpret_cast<std::uint64_t*>(
                                     out + (j * sliced.radix + v) * slice_bytes + at),
                                 sets[v]);
                }
            }
        }
    }
}

// A digit has at most 6 bits (48 values).
KINVIEW_SLICED_TARGET inline void expand_block(const SlicedHashes& sliced, std::size_t b,
                                               std::uint64_t lanes, std::uint8_t* out) {
    switch (sliced.digit_bits) {
        case 0:
            return expand_block<0>(sliced, b, lanes, out);
        case 1:
            return expand_block<1>(sliced, b, lanes, out);
        case 2:
            return expand_block<2>(sliced, b, lanes, out);
        case 3:
            return expand_block<3>(sliced, b, lanes, out);
        case 4:
            return expand_block<4>(sliced, b, lanes, out);
        case 5:
            return expand_block<5>(sliced, b, lanes, out);
        default:
            return expand_block<6>(sliced, b, lanes, out);
    }
}

template <unsigned Digits>
struct PictureOffsets {
    const std::uint32_t* digit[Digits];
};

template <unsigned Digits>
KINVIEW_SLICED_TARGET inline Lanes::Vec matches_at(const std::uint8_t* base,
                                                   const PictureOffsets<Digits>& offsets,
                                                   std::size_t k) {
    Lanes::Vec v = Lanes::load(base + offsets.digit[0][k]);
    if constexpr (Digits >= 2) v = Lanes::both(v, Lanes::load(base + offsets.digit[1][k]));
    if constexpr (Digits >= 3) v = Lanes::both(v, Lanes::load(base + offsets.digit[2][k]));
    return v;
}

// Adds a and b to `low`; the carry goes to `carry`.
KINVIEW_SLICED_TARGET inline void add_two(Lanes::Vec& low, Lanes::Vec& carry, Lanes::Vec a,
                                          Lanes::Vec b) {
    Lanes::full_add(low, a, b, low, carry);
}

template <unsigned Digits>
KINVIEW_SLICED_TARGET inline void add_four(Lanes::Vec& ones, Lanes::Vec& twos,
                                           Lanes::Vec& fours_carry, const std::uint8_t* base,
                                           const PictureOffsets<Digits>& offsets, std::size_t k) {
    Lanes::Vec twos_a, twos_b;
    add_two(ones, twos_a, matches_at(base, offsets, k), matches_at(base, offsets, k + 1));
    add_two(ones, twos_b, matches_at(base, offsets, k + 2), matches_at(base, offsets, k + 3));
    add_two(twos, fours_carry, twos_a, twos_b);
}

// Adds the matches of chunks [first, end) (sixteen positions each) to the counts in
// `planes`: on return, plane i holds bit i of every lane's count so far.
template <unsigned Digits, unsigned High>
KINVIEW_SLICED_TARGET inline void count_matches(const std::uint8_t* base,
                                                const PictureOffsets<Digits>& offsets,
                                                std::size_t first, std::size_t end,
                                                Lanes::Vec* planes) {
    using Vec = Lanes::Vec;
    Vec ones = planes[0], twos = planes[1], fours = planes[2], eights = planes[3];
    Vec high[High];
    for (unsigned i = 0; i < High; ++i)
        high[i] = planes[4 + i];
    for (std::size_t c = first; c < end; ++c) {
        const std::size_t k = c * slice_chunk;
        Vec fours_a, fours_b, eights_a, eights_b, sixteens;
        add_four(ones, twos, fours_a, base, offsets, k);
        add_four(ones, twos, fours_b, base, offsets, k + 4);
        add_two(fours, eights_a, fours_a, fours_b);
        add_four(ones, twos, fours_a, base, offsets, k + 8);
        add_four(ones, twos, fours_b, base, offsets, k + 12);
        add_two(fours, eights_b, fours_a, fours_b);
        add_two(eights, sixteens, eights_a, eights_b);
        // A half adder per plane: the carry of weight 16 ripples up.
        for (Vec& h : high) {
            const Vec carry = Lanes::both(h, sixteens);
            h = Lanes::flip(h, sixteens);
            sixteens = carry;
        }
    }
    planes[0] = ones;
    planes[1] = twos;
    planes[2] = fours;
    planes[3] = eights;
    for (unsigned i = 0; i < High; ++i)
        planes[4 + i] = high[i];
}

// Lanes whose count is at least `need`: from the lowest bit up, a lane is ahead when its bit
// beats need's bit, or the bits are equal and it was ahead below.
template <unsigned Bits>
KINVIEW_SLICED_TARGET inline Lanes::Vec reaching(const Lanes::Vec* planes, std::uint64_t need) {
    Lanes::Vec ahead = Lanes::all_if(true);
    for (unsigned i = 0; i < Bits; ++i)
        ahead = Lanes::majority(planes[i], ahead, Lanes::all_if(((need >> i) & 1) == 0));
    return ahead;
}

// Inserts the lanes of one part of a block that reach the row's need. `planes` holds Bits
// planes of `words` 64-bit words (plane i: bit i of every lane's count), `reached` the lanes
// that reached the need; `lanes` of the part are candidates. Within the part, a lane below
// twenty others can never enter, so at most twenty lanes are offered: the best, and the
// earlier first among equals.
template <unsigned Bits>
[[gnu::noinline]] KINVIEW_SLICED_TARGET void keep_reached(const std::uint64_t* planes,
                                                          const std::uint64_t* reached,
                                                          std::uint64_t first_lane,
                                                          std::uint64_t lanes, SlicedRow& row) {
    constexpr unsigned words = Lanes::bytes / 8;
    std::uint64_t offered[words];
    unsigned offered_count = 0;
    for (unsigned w = 0; w < words; ++w) {
        offered[w] = reached[w];
        if (lanes < 64 * (w + 1)) {  // the last part of the last block
            offered[w] &= lanes <= 64 * w ? 0 : ~std::uint64_t{0} >> (64 * (w + 1) - lanes);
        }
        offered_count += Lanes::popcount(offered[w]);
    }
    if (offered_count > kept_match_count) {
        // The twentieth best count among the offered lanes, bit by bit from the top: `equal`
        // holds the lanes that agree with it so far, `above` those known to be higher.
        std::uint64_t equal[words];
        std::uint64_t above[words] = {};
        unsigned above_count = 0;
        for (unsigned w = 0; w < words; ++w)
            equal[w] = offered[w];
        for (unsigned i = Bits; i-- > 0;) {
            const std::uint64_t* plane = planes + i * words;
            unsigned set = 0;
            for (unsigned w = 0; w < words; ++w)
                set += Lanes::popcount(equal[w] & plane[w]);
            if (above_count + set >= kept_match_count) {
                for (unsigned w = 0; w < words; ++w)
                    equal[w] &= plane[w];
            } else {
                above_count += set;
                for (unsigned w = 0; w < words; ++w) {
                    above[w] |= equal[w] & plane[w];
                    equal[w] &= ~plane[w];
                }
            }
        }
        // The lanes above it, and of those equal to it the earliest that fill twenty.
        unsigned room = kept_match_count - above_count;
        for (unsigned w = 0; w < words; ++w) {
            std::uint64_t taken = 0;
            for (std::uint64_t rest = equal[w]; rest != 0 && room != 0; rest &= rest - 1, --room)
                taken |= rest & (~rest + 1);
            offered[w] = above[w] | taken;
        }
    }
    for (unsigned w = 0; w < words; ++w) {
        if (offered[w] == 0) continue;
        for (std::uint64_t rest = offered[w]; rest != 0; rest &= rest - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(rest));
            std::uint64_t count = 0;
            for (unsigned i = 0; i < Bits; ++i)
                count |= ((planes[i * words + w] >> bit) & 1) << i;
            if (count < row.need) continue;
            const auto candidate = static_cast<std::uint32_t>(first_lane + 64 * w + bit);
            insert_key(row, sliced_key(count, candidate));
        }
    }
}

template <unsigned Digits, unsigned High>
KINVIEW_SLICED_TARGET void score_blocks(const IndexHashes& hashes, SlicedGroup& group) {
    using Vec = Lanes::Vec;
    constexpr unsigned bits = 4 + High;
    constexpr std::size_t parts = slice_bytes / Lanes::bytes;
    constexpr unsigned words = Lanes::bytes / 8;
    const SlicedHashes& sliced = hashes.sliced;
    auto* block_base = reinterpret_cast<std::uint8_t*>(group.block.data());
    for (std::size_t b = 0; b < sliced.blocks.size(); ++b) {
        const SlicedBlock& block = sliced.blocks[b];
        expand_block(sliced, b,
                     std::min<std::uint64_t>(slice_lanes, hashes.candidate_count - b * slice_lanes),
                     block_base);
        const std::size_t block_chunks = block.width / slice_chunk;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint8_t* base = block_base + part * Lanes::bytes;
            const std::uint64_t first_lane = b * slice_lanes + part * Lanes::bytes * 8;
            // A pass reads only the positions of a few chunks, whose vectors stay in the
            // first-level cache for every picture; the counts wait in `state` between passes.
            for (std::size_t first = 0; first < std::max<std::size_t>(block_chunks, 1);
                 first += group.pass_chunks) {
                for (std::size_t p = 0; p < group.size; ++p) {
                    SlicedRow& row = group.rows[p];
                    const std::uint64_t length = group.lengths[p];
                    if (row.need > std::min(length, block.length)) continue;
                    const std::size_t chunks = std::min<std::size_t>(
                        (length + slice_chunk - 1) / slice_chunk, block_chunks);
                    if (first >= std::max<std::size_t>(chunks, 1)) continue;  // counted
                    const std::size_t end = std::min(chunks, first + group.pass_chunks);
                    PictureOffsets<Digits> offsets;
                    for (unsigned j = 0; j < Digits; ++j)
                        offsets.digit[j] = group.offsets.data() + (p * Digits + j) * group.stride;
                    auto* saved = reinterpret_cast<std::uint8_t*>(group.state.data()) +
                                  p * bits * slice_bytes;
                    Vec planes[bits];
                    for (unsigned i = 0; i < bits; ++i)
                        planes[i] =
                            first == 0 ? Lanes::zero() : Lanes::load(saved + i * slice_bytes);
                    count_matches<Digits, High>(base, offsets, first, end, planes);
                    if (end < chunks) {
                        for (unsigned i = 0; i < bits; ++i)
                            Lanes::store(reinterpret_cast<std::uint64_t*>(saved + i * slice_bytes),
                                         planes[i]);
                        continue;
                    }
                    const Vec reached = reaching<bits>(planes, row.need);
                    if (!Lanes::any(reached)) [[likely]] {
                        continue;
                    }
                    alignas(64) std::uint64_t plane_words[bits * words];
                    alignas(64) std::uint64_t reached_words[words];
                    for (unsigned i = 0; i < bits; ++i)
                        Lanes::store(plane_words + i * words, planes[i]);
                    Lanes::store(reached_words, reached);
                    keep_reached<bits>(plane_words, reached_words, first_lane,
                                       hashes.candidate_count - first_lane, row);
                }
            }
        }
    }
}

template <unsigned Digits>
KINVIEW_SLICED_TARGET void score_with_digits(const IndexHashes& hashes, SlicedGroup& group) {
    switch (hashes.sliced.count_bits) {
        case 5:
            return score_blocks<Digits, 1>(hashes, group);
        case 6:
            return score_blocks<Digits, 2>(hashes, group);
        case 7:
            return score_blocks<Digits, 3>(hashes, group);
        case 8:
            return score_blocks<Digits, 4>(hashes, group);
        case 9:
            return score_blocks<Digits, 5>(hashes, group);
        default:
            return score_blocks<Digits, 6>(hashes, group);
    }
}

KINVIEW_SLICED_TARGET void score_sliced_group(const IndexHashes& hashes, SlicedGroup& group) {
    switch (hashes.sliced.digits) {
        case 1:
            return score_with_digits<1>(hashes, group);
        case 2:
            return score_with_digits<2>(hashes, group);
        default:
            return score_with_digits<3>(hashes, group);
    }
}

}  // namespace
}  // namespace kinview
