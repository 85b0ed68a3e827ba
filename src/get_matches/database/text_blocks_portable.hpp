// The text member reader's blocks at the portable level: no vector instructions, 16 bytes as
// two 64-bit words (common/byte_words.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "get_matches/common/byte_words.hpp"
#include "get_matches/database/code_point_keys.hpp"
#include "get_matches/database/text_blocks.hpp"

namespace kinview::text_blocks {

// Classifies 16 bytes as two 64-bit words, each giving eight bits of every mask, and looks for a
// plain name's end over four words. Escapes are all left to read_escapes, and the UTF-8 check
// waits until the closing quote is known.
struct PortableTextBlocks {
    static constexpr std::size_t width = 16;
    using Decoded = Undecoded;
    using Check = CheckWhole;
    [[gnu::always_inline]] static const char* name_end(const char* p) {
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t special =
                byte_words::string_special_bytes(byte_words::load(p + 8 * k));
            // The lowest flag belongs to the first special byte, and its bit number divided by 8
            // is that byte's index: with k = 1 and a flag at bit 23, the result is p + 10.
            if (special != 0) return p + 8 * k + __builtin_ctzll(special) / 8;
        }
        return nullptr;
    }
    [[gnu::always_inline]] static TextBlockMasks classify(const char* q) {
        using namespace byte_words;
        TextBlockMasks masks{0, 0, 0, 0};
        for (int k = 0; k < 2; ++k) {
            const std::uint64_t word = load(q + 8 * k);
            const int shift = 8 * k;
            masks.stops |= pack(bytes_equal_to(word, '"') | control_bytes(word)) << shift;
            masks.backslashes |= pack(bytes_equal_to(word, '\\')) << shift;
            // The complement also sets bits that are not flags, so top_bits keeps one per byte
            // before packing.
            masks.starts |= pack(~continuation_bytes(word) & top_bits) << shift;
            // Loading from one byte further on lets bit 7 of each half see across the word's end.
            masks.before_u |= pack(bytes_equal_to(load(q + 8 * k + 1), 'u')) << shift;
        }
        return masks;
    }
    static void decode(const char*, std::uint64_t&, Undecoded&) {}
    [[gnu::always_inline]] static std::size_t emit(const Undecoded&, const char* q,
                                                   std::uint64_t starts, std::uint32_t* out) {
        return emit_words_by_bits(q, starts, out);
    }
    static std::uint64_t count(const std::uint32_t* words, const std::uint32_t* keys,
                               const std::uint32_t* masks, std::size_t count) {
        return count_masked_keys_plain(words, keys, masks, count);
    }
};

}  // namespace kinview::text_blocks
