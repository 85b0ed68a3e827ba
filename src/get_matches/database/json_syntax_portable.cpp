// The streaming JSON syntax check without vector instructions: strings skipped and blocks
// classified eight bytes at a time in 64-bit words.
#include <cstdint>

#include "get_matches/common/byte_words.hpp"
#include "get_matches/database/json_syntax_check.hpp"

#define KINVIEW_JSON_SYNTAX_TARGET

namespace kinview {
namespace {

namespace words = byte_words;

static_assert(json_syntax_padding >= 8, "a step looks 8 bytes ahead");
// The last step may read up to 7 bytes past end, which the padding has to cover. A hit among those
// bytes gives a pointer at or past end, so such a result means that nothing special lies before
// end.
const char* find_string_special(const char* p, const char* end) {
    for (; p < end; p += 8) {
        const std::uint64_t word = words::load(p);
        const std::uint64_t special = words::bytes_equal_to(word, '"') |
                                      words::bytes_equal_to(word, '\\') |
                                      words::control_bytes(word);
        if (special != 0) return p + __builtin_ctzll(special) / 8;
    }
    return end;
}

using json_syntax_detail::BlockMasks;

BlockMasks block_masks(const char* p) {
    BlockMasks m;
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = words::load(p + 8 * part);
        // Byte 5 of part 2 lands at bit 8 * 2 + 5 = 21, so bit k of each mask stands for p[k].
        auto bits = [&](std::uint64_t mask) { return words::pack(mask) << (8 * part); };
        m.quotes |= bits(words::bytes_equal_to(word, '"'));
        m.backslashes |= bits(words::bytes_equal_to(word, '\\'));
        m.controls |= bits(words::control_bytes(word));
        m.colons |= bits(words::bytes_equal_to(word, ':'));
        m.commas |= bits(words::bytes_equal_to(word, ','));
    }
    return m;
}

// Bit k becomes the parity of bits 0 to k, in six doubling steps. Quotes at bits 1 and 4 give bits
// 1 to 3: the opening quote counts as inside, the closing one does not.
std::uint64_t prefix_xor(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift *= 2) {
        bits ^= bits << shift;
    }
    return bits;
}

#include "get_matches/database/json_syntax_kernel.hpp"

}  // namespace

void json_syntax_detail::feed_portable(JsonSyntaxCheck& check, const char* data, std::size_t size) {
    feed_kernel(check, data, size);
}

}  // namespace kinview
