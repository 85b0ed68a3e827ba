// Eight bytes at a time in a 64-bit word, without vector instructions: the portable level's
// kernels build their byte masks from these. A mask of a word has the top bit of each byte that
// passes the test and no other bit; no carry crosses from one byte into the next, so every test
// is exact, whatever the neighbouring bytes hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kinview::byte_words {

inline constexpr std::uint64_t low_bits = 0x0101010101010101u;
inline constexpr std::uint64_t top_bits = 0x8080808080808080u;

[[gnu::always_inline]] inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t broadcast(unsigned char byte) {
    return low_bits * byte;
}

// A byte's low seven bits plus 0x7F reach its top bit unless they are all zero.
[[gnu::always_inline]] inline std::uint64_t zero_bytes(std::uint64_t word) {
    return ~(((word & ~top_bits) + ~top_bits) | word) & top_bits;
}

[[gnu::always_inline]] inline std::uint64_t bytes_equal_to(std::uint64_t word, unsigned char byte) {
    return zero_bytes(word ^ broadcast(byte));
}

[[gnu::always_inline]] inline std::uint64_t equal_bytes(std::uint64_t a, std::uint64_t b) {
    return zero_bytes(a ^ b);
}

// A byte's low seven bits plus 0x60 reach its top bit when they are 0x20 or more.
[[gnu::always_inline]] inline std::uint64_t low_bits_below_space(std::uint64_t word) {
    return ~((word & ~top_bits) + broadcast(0x60)) & top_bits;
}

// The control bytes, below 0x20.
[[gnu::always_inline]] inline std::uint64_t control_bytes(std::uint64_t word) {
    return low_bits_below_space(word) & ~word;
}

// The bytes below 0x20 as signed bytes: the control bytes and every byte above 0x7F.
[[gnu::always_inline]] inline std::uint64_t control_or_high_bytes(std::uint64_t word) {
    return (low_bits_below_space(word) | word) & top_bits;
}

// The continuation bytes of UTF-8, 0x80 to 0xBF: the top bit set and the one below it clear.
[[gnu::always_inline]] inline std::uint64_t continuation_bytes(std::uint64_t word) {
    return word & ~(word << 1) & top_bits;
}

// A backslash, a control byte or one above 0x7F at the top bit of each byte, and bits below the
// top ones left as they come: for a caller that gathers many words and masks them once.
[[gnu::always_inline]] inline std::uint64_t unplain_bytes_unmasked(std::uint64_t word) {
    const std::uint64_t other = word ^ broadcast('\\');
    const std::uint64_t not_backslash = ((other & ~top_bits) + ~top_bits) | other;
    const std::uint64_t space_or_more = (word & ~top_bits) + broadcast(0x60);
    return ~(not_backslash & space_or_more) | word;
}

// The bytes that no plain string holds: a quote, a backslash, a control byte or one above 0x7F.
[[gnu::always_inline]] inline std::uint64_t string_special_bytes(std::uint64_t word) {
    return bytes_equal_to(word, '"') | bytes_equal_to(word, '\\') | control_or_high_bytes(word);
}

// One bit per byte, byte i's at bit i. The product moves byte i's top bit to bit 56 + i, and no
// two of its partial products land on the same bit, so none carries.
[[gnu::always_inline]] inline std::uint64_t pack(std::uint64_t mask) {
    return ((mask >> 7) * 0x0102040810204080u) >> 56;
}

// The first `count` bytes of a word (count below 8).
[[gnu::always_inline]] inline std::uint64_t first_bytes(std::size_t count) {
    return (std::uint64_t{1} << (8 * count)) - 1;
}

// The bytes marked in masks that were summed as `mask >> 7` into `sums`, at most 255 of them:
// the product adds every byte into the top one.
[[gnu::always_inline]] inline std::uint64_t total(std::uint64_t sums) {
    return (sums * low_bits) >> 56;
}

}  // namespace kinview::byte_words
