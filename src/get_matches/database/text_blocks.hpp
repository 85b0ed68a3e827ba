// What the text member reader's blocks of every level share: a block's masks, the words at
// its sequences' starts, the UTF-8 checks of the levels without a block kernel, and the end of
// a plain name, and the plain blocks. Each level's blocks are a file of their own
// (text_blocks_portable.hpp, _avx2), read only by database/text_member.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "get_matches/common/utf8.hpp"
#include "get_matches/database/code_point_keys.hpp"

namespace kinview::text_blocks {

// Per block of bytes, one bit per byte: the bytes that stop a string (quotes and control
// bytes), backslashes, where sequences start (every byte that is not a continuation), and
// which bytes a 'u' follows.
struct TextBlockMasks {
    std::uint64_t stops;
    std::uint64_t backslashes;
    std::uint64_t starts;
    std::uint64_t before_u;
};

// Keys of the reference past its end: 0xFF never leads a sequence, so no key equals it.
inline constexpr std::uint32_t no_key = 0xFFFFFFFF;

// The words at the set bits of `starts` (bit i: q + i), in order, into `out`; how many.
[[gnu::always_inline]] inline std::size_t emit_words_by_bits(const char* q, std::uint64_t starts,
                                                             std::uint32_t* out) {
    std::size_t count = 0;
    while (starts != 0) {
        std::memcpy(out + count, q + __builtin_ctzll(starts), sizeof(std::uint32_t));
        ++count;
        starts &= starts - 1;
    }
    return count;
}

// For each set of 8 bytes, the byte shuffle that puts the word at each set byte (it and the
// next three) into the next 32-bit lane, in order; the lanes past them take the first word.
struct alignas(32) WordGather {
    std::uint8_t byte[32];
};
inline constexpr std::array<WordGather, 256> gather_words = [] {
    std::array<WordGather, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned at = 0; at < 8; ++at) {
            if ((mask >> at & 1) == 0) continue;
            for (unsigned b = 0; b < 4; ++b)
                table[mask].byte[4 * k + b] = static_cast<std::uint8_t>(at + b);
            ++k;
        }
        for (; k < 8; ++k) {
            for (unsigned b = 0; b < 4; ++b)
                table[mask].byte[4 * k + b] = static_cast<std::uint8_t>(b);
        }
    }
    return table;
}();

// The levels that leave every escape to read_escape and compare keys in the window.
struct Undecoded {};

// The UTF-8 check of the levels without a block kernel: the plain check, once the string's
// end is known.
struct CheckWhole {
    void block(const char*, std::size_t) {}
    static bool valid(const char* text, std::size_t size) {
        return check_utf8(std::string_view(text, size)).valid;
    }
};

// For bytes known to be well-formed UTF-8 already.
struct CheckNone {
    void block(const char*, std::size_t) {}
    static bool valid(const char*, std::size_t) { return true; }
};

// The first byte among the 32 at `p` that is a quote, a backslash, a control byte or above
// 0x7F; null when there is none.
inline const char* plain_name_end(const char* p) {
    for (const char* const last = p + 32; p != last; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return p;
    }
    return nullptr;
}

// The plain blocks: byte by byte, the reference the levels' blocks are tested against.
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
            if (q[i + 1] == 'u') masks.before_u |= bit;
        }
        return masks;
    }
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
