// The text member reader's plain blocks: byte by byte, the reference the others are tested
// against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "get_matches/database/code_point_keys.hpp"
#include "get_matches/database/text_blocks.hpp"

namespace kinview::text_blocks {

// Tests 16 bytes one at a time to build the masks from which score_string finds escapes, the
// closing quote and the sequence starts. The words at those starts are stored block by block and
// compared with the reference keys in one go, once the string has closed and passed its UTF-8
// check.
struct PlainTextBlocks {
    static constexpr std::size_t width = 16;
    using Decoded = Undecoded;
    using Check = CheckWhole;
    static TextBlockMasks classify(const char* q) {
        TextBlockMasks masks{0, 0, 0, 0};
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(q[i]);
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (byte == '"' || byte < 0x20) masks.stops |= bit;
            if (byte == '\\') masks.backslashes |= bit;
            if ((byte & 0xC0) != 0x80) masks.starts |= bit;
            // Reads one byte past the block: at i = 15 it is q[16], so a backslash in the last
            // byte still shows whether a hex escape begins there.
            if (q[i + 1] == 'u') masks.before_u |= bit;
        }
        return masks;
    }
    // Leaves the escape mask whole, so read_escapes reads each escape itself.
    static void decode(const char*, std::uint64_t&, Undecoded&) {}
    static std::size_t emit(const Undecoded&, const char* q, std::uint64_t starts,
                            std::uint32_t* out) {
        return emit_words_by_bits(q, starts, out);
    }
    static std::uint64_t count(const std::uint32_t* words, const std::uint32_t* keys,
                               const std::uint32_t* masks, std::size_t count) {
        return count_masked_keys_plain(words, keys, masks, count);
    }
};

}  // namespace kinview::text_blocks
