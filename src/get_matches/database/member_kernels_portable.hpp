// The member pass's steps at the portable level: no vector instructions, eight bytes at a time
// in 64-bit words (common/byte_words.hpp), on any processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "get_matches/common/byte_words.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_kernel_level.hpp"

namespace kinview {

struct PortableMemberKernels {
    static constexpr VectorLevel level = VectorLevel::portable;

    // The top bit keeps the count of trailing zeros defined with no branch.
    [[gnu::always_inline]] static std::uint64_t lowest_bit(std::uint64_t mask) {
        return static_cast<std::uint64_t>(__builtin_ctzll(mask | std::uint64_t{1} << 63));
    }
    [[gnu::always_inline]] static std::uint64_t special_mask64(const char* p) {
        std::uint64_t mask = 0;
        for (int k = 0; k < 8; ++k) {
            mask |= byte_words::pack(byte_words::string_special_bytes(byte_words::load(p + 8 * k)))
                    << (8 * k);
        }
        return mask;
    }
    // A word at a time: names and hashes end within a few words, and no mask is packed.
    [[gnu::always_inline]] static const char* find_plain_end(const char* p) {
        for (;; p += 8) {
            const std::uint64_t special = byte_words::string_special_bytes(byte_words::load(p));
            if (special != 0) return p + __builtin_ctzll(special) / 8;
        }
    }
    [[gnu::always_inline]] static std::uint64_t unplain_bytes(std::uint64_t word) {
        return byte_words::bytes_equal_to(word, '\\') | byte_words::control_or_high_bytes(word);
    }
    [[gnu::always_inline]] static BlockMasks block_masks(const char* p) {
        BlockMasks masks{0, 0};
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t word = byte_words::load(p + 8 * k);
            masks.quotes |= byte_words::pack(byte_words::bytes_equal_to(word, '"')) << (8 * k);
            masks.unplain |= byte_words::pack(unplain_bytes(word)) << (8 * k);
        }
        return masks;
    }
    // The quotes alone, the bytes no plain string holds gathered in `seen`: the top bit of each
    // of its bytes, the other bits left as they come (any_unplain drops them).
    struct Unplain {
        std::uint64_t bytes;
    };
    [[gnu::always_inline]] static void start_unplain(Unplain& seen, const char*) { seen.bytes = 0; }
    [[gnu::always_inline]] static bool any_unplain(const Unplain& seen) {
        return (seen.bytes & byte_words::top_bits) != 0;
    }
    [[gnu::always_inline]] static std::uint64_t quote_mask64(const char* p, Unplain& seen) {
        std::uint64_t quotes = 0;
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t word = byte_words::load(p + 8 * k);
            seen.bytes |= byte_words::unplain_bytes_unmasked(word);
            quotes |= byte_words::pack(byte_words::bytes_equal_to(word, '"')) << (8 * k);
        }
        return quotes;
    }
    // Each step doubles the span that a bit sums.
    [[gnu::always_inline]] static std::uint64_t inside_strings(std::uint64_t quotes) {
        for (int shift = 1; shift < 64; shift *= 2)
            quotes ^= quotes << shift;
        return quotes;
    }
    // The equal bytes of the words at `at` of `a` and `b`, those from `length` on dropped.
    [[gnu::always_inline]] static std::uint64_t equal_word(std::uint64_t a, const char* b,
                                                           std::size_t at, std::size_t length) {
        const std::uint64_t equal = byte_words::equal_bytes(a, byte_words::load(b + at));
        return length - at >= 8 ? equal : equal & byte_words::first_bytes(length - at);
    }
    [[gnu::always_inline]] static std::uint64_t count_equal_prefix(const char* a, const char* b,
                                                                   std::size_t length) {
        std::uint64_t count = 0;
        for (std::size_t block = 0; block < length; block += 64) {
            std::uint64_t sums = 0;
            for (std::size_t at = block; at < length && at < block + 64; at += 8)
                sums += equal_word(byte_words::load(a + at), b, at, length) >> 7;
            count += byte_words::total(sums);
        }
        return count;
    }
    struct Short {
        std::uint64_t word[8];
    };
    [[gnu::always_inline]] static Short load_short(const char* a) {
        Short loaded;
        for (int k = 0; k < 8; ++k)
            loaded.word[k] = byte_words::load(a + 8 * k);
        return loaded;
    }
    // All eight words with no branch: the bytes past the hash's end are dropped by their places,
    // each word's byte k holding 8 * word + k, below the hash's length (at most 64, so that no
    // byte's difference borrows from the next).
    [[gnu::always_inline]] static std::uint64_t count_equal_short(const Short& a, const char* b,
                                                                  std::size_t length) {
        using namespace byte_words;
        const std::uint64_t limit =
            broadcast(static_cast<unsigned char>(length < 64 ? length : 64));
        std::uint64_t sums = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            const std::uint64_t places =
                0x0706050403020100u + broadcast(static_cast<unsigned char>(8 * k));
            const std::uint64_t inside = ~((places | top_bits) - limit) & top_bits;
            sums += (equal_bytes(a.word[k], load(b + 8 * k)) & inside) >> 7;
        }
        return total(sums);
    }
};

}  // namespace kinview
