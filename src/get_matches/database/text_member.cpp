#include "get_matches/database/text_member.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/common/utf8_validation.hpp"
#include "get_matches/database/code_point_keys.hpp"
#include "get_matches/database/text_blocks.hpp"
#include "get_matches/database/text_blocks_avx2.hpp"
#include "get_matches/database/text_blocks_portable.hpp"

namespace kinview {

// A block is loaded whole at any point up to the window's end, and a key's four bytes at any
// sequence start before it.
static_assert(text_padding >= 64 + 16,
              "text blocks and the words of their last bytes are read past the window's end");

namespace {

using namespace text_blocks;

// Each byte's value as a hex digit, or -1.
constexpr std::array<std::int8_t, 256> hex_digits = [] {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1);
    }
    return table;
}();

// Four hex digits at p; -1 when one is not a digit. Without a branch: after a short escape
// the four bytes are whatever follows, digits or not.
[[gnu::always_inline]] inline int hex_unit(const char* p) {
    const int a = hex_digits[static_cast<unsigned char>(p[0])];
    const int b = hex_digits[static_cast<unsigned char>(p[1])];
    const int c = hex_digits[static_cast<unsigned char>(p[2])];
    const int d = hex_digits[static_cast<unsigned char>(p[3])];
    const int not_digit = (a | b | c | d) >> 31;  // all ones when one is negative
    return (a * 4096 + b * 256 + c * 16 + d) | not_digit;
}

// The short escapes' characters by the byte after the backslash; -2 for 'u', -1 for none.
constexpr std::array<std::int8_t, 256> short_escapes = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
    table['u'] = -2;
    return table;
}();

// The escape at the backslash `s` (before `end`), as the JSON reader decodes it; null where
// the reader would fail, or where the escape may run past `end`. Short and hex escapes
// alternate unpredictably, so both are decoded and one is chosen without a branch; only
// surrogates and faults branch off.
[[gnu::always_inline]] inline const char* read_escape(const char* s, const char* end,
                                                      std::uint32_t& key) {
    static_assert(text_padding >= 6, "a hex escape's digits are read before its length is known");
    const int value = short_escapes[static_cast<unsigned char>(s[1])];
    const int unit = hex_unit(s + 2);
    // All ones for a hex escape: the choices below are masks, which the compiler keeps free
    // of branches.
    const int hex_mask = -static_cast<int>(value == -2);
    const bool hex = hex_mask != 0;
    const std::ptrdiff_t length = 2 + (hex_mask & 4);
    const int code = (unit & hex_mask) | (value & ~hex_mask);
    // One branch for every fault and for surrogates: the conditions are combined bitwise.
    // A fault leaves `code` negative, which as unsigned lies above every code unit.
    const auto unsigned_code = static_cast<unsigned>(code);
    const bool unusual =
        (end - s < length) | (unsigned_code - 0xD800u < 0x800u) | (unsigned_code > 0xFFFFu);
    if (unusual) [[unlikely]] {
        if (!hex || end - s < length || unit < 0 || unit >= 0xDC00) return nullptr;
        // A high surrogate, which the escape of a low one must follow.
        if (end - s < 12 || s[6] != '\\' || s[7] != 'u') return nullptr;
        const int low = hex_unit(s + 8);
        if (low < 0xDC00 || low > 0xDFFF) return nullptr;
        key = code_point_key(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                             (static_cast<std::uint32_t>(low) - 0xDC00));
        return s + 12;
    }
    key = code_point_key(static_cast<std::uint32_t>(code));
    return s + length;
}

// The bits below `bit`, all of them from 64 on.
[[gnu::always_inline]] inline std::uint64_t below(std::size_t bit) {
    return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1;
}

// A block's escapes, found from its masks alone, without reading them one after the other: a
// backslash escapes the next byte unless a backslash escapes it, so in a run of backslashes
// every other one does, counted from the run's start (the carry of an addition finds where
// runs start on even and odd bytes). Bytes carried in from an escape of the previous block
// (`carry`) are neither escapes nor stops.
struct BlockEscapes {
    std::uint64_t escaped;     // bytes a backslash escapes
    std::uint64_t escapes;     // backslashes that start an escape
    std::uint64_t bodies;      // the bytes after their backslashes
    std::uint64_t carry_next;  // what the escapes of the block's last bytes take of the next
    std::uint64_t stops;       // quotes and control bytes no backslash escapes
};

template <std::size_t width>
[[gnu::always_inline]] inline BlockEscapes find_escapes(const TextBlockMasks& masks,
                                                        std::uint64_t carry) {
    constexpr std::uint64_t even_bytes = 0x5555555555555555;
    const std::uint64_t in_previous = carry & 1;
    const std::uint64_t backslashes = masks.backslashes & ~carry;
    const std::uint64_t follows_backslash = backslashes << 1 | in_previous;
    const std::uint64_t odd_run_starts = backslashes & ~even_bytes & ~follows_backslash;
    const std::uint64_t escaped =
        (even_bytes ^ (odd_run_starts + backslashes) << 1) & follows_backslash;
    const std::uint64_t escapes = backslashes & ~escaped;
    const std::uint64_t hex = escapes & masks.before_u;
    // A hex escape's digits, its bytes 2 to 5, are a multiple of 60. In a string the reader
    // takes, no escape starts within another, so the products' bits do not meet; where they
    // would, a hex escape holds a backslash among its digits and fails before they count.
    return {escaped, escapes, escaped | hex * 60,
            escapes >> (width - 1) | (hex >> (width - 5)) * 60 >> 5,
            masks.stops & ~escaped & ~carry};
}

// The escapes that Blocks::decode left of a block at `q` (those of one string, whose starts
// there are `starts`, words stored at `block_words`), read independently of each other: each
// trades the comparison of its backslash's word, made at the end, for that of its own key
// with the reference key at its index (from `here`). A surrogate pair takes its low half's
// word out again (or what it takes of the next block into `carry_next`). False where the
// reader would fail.
template <std::size_t width>
[[gnu::always_inline]] inline bool read_escapes(const char* q, const char* end,
                                                std::uint64_t escapes, std::uint64_t& starts,
                                                std::uint32_t* block_words, std::size_t stored,
                                                std::size_t& n, std::uint64_t& carry_next,
                                                const std::uint32_t* here, std::uint64_t& equal) {
    while (escapes != 0) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(escapes));
        escapes &= escapes - 1;
        const char* s = q + at;
        std::uint32_t key;
        const char* next = read_escape(s, end, key);
        if (next == nullptr) return false;
        if (next - s == 12) [[unlikely]] {
            // A surrogate pair: the low half's escape is part of this one.
            const std::size_t low = at + 6;
            if (low < width) {
                escapes &= ~(std::uint64_t{1} << low);
                const auto index =
                    static_cast<std::size_t>(__builtin_popcountll(starts & below(low)));
                if (index < stored) {
                    std::memmove(block_words + index, block_words + index + 1,
                                 (stored - index - 1) * sizeof(std::uint32_t));
                    --stored;
                    --n;
                }
                starts &= ~(std::uint64_t{1} << low);
            } else {
                carry_next |= below(6) << (low - width);
            }
        }
        const std::uint32_t wanted = here[__builtin_popcountll(starts & below(at))];
        equal += (wanted == key ? 1 : 0) - (wanted == '\\' ? 1 : 0);
    }
    return true;
}

// The string whose opening quote is `open`, scored against the reference keys (padded with
// `no_key` for a block past their end): its closing quote and the number of equal keys, or
// null where the JSON reader would fail or where the string may run past `end`.
//
// Per block: the escapes, the closing quote and the bytes that escapes take up are found from
// the block's masks alone; then `Blocks::decode` puts the characters of the escapes it decodes
// in place of their backslashes, each other escape is read (read_escapes), and the word at
// every start is stored in `words`, to be compared with the reference's keys in one go at the
// end. Once the reference's keys are used up, the blocks are only classified and checked. The
// padding's zeros are control bytes, so a string that may run past `end` fails before its
// bytes there are taken for anything, and an escape is read only when it ends before `end`.
// The raw bytes are checked as UTF-8 by `Check`.
template <class Blocks, class Check>
[[gnu::always_inline]] inline const char* score_string(const char* open, const char* end,
                                                       const std::uint32_t* reference,
                                                       const std::uint32_t* reference_masks,
                                                       std::size_t reference_size,
                                                       std::uint32_t* words,
                                                       std::uint64_t& match_sum) {
    constexpr std::size_t width = Blocks::width;
    // An escape ends at most 12 bytes into the next block.
    static_assert(width <= 64 && width >= 16);
    Check check;
    const char* q = open + 1;
    std::size_t n = 0;
    std::uint64_t carry = 0;  // the block's bytes that belong to an escape of the previous one
    std::uint64_t equal = 0;
    for (;;) {
        const TextBlockMasks masks = Blocks::classify(q);
        BlockEscapes found = find_escapes<width>(masks, carry);
        const std::uint64_t quotes = found.stops;
        const std::size_t close_at =
            quotes != 0 ? static_cast<std::size_t>(__builtin_ctzll(quotes)) : width;
        const std::uint64_t inside = below(close_at);
        // A control byte fails the reader (an escaped one fails its escape); the padding's
        // zeros stop a string that runs past `end` here, so no escape before the quote lies
        // past it.
        if (quotes != 0 && q[close_at] != '"') return nullptr;
        std::uint64_t starts = masks.starts & ~found.bodies & ~carry & inside;
        std::uint64_t escapes = found.escapes & inside;
        // The reference keys of this block's positions; all `no_key` once they are used up.
        const std::size_t position = std::min(n, reference_size);
        typename Blocks::Decoded decoded;
        Blocks::decode(q, escapes, decoded);
        // The words are stored before the other escapes are read, so that the block's vectors
        // end here.
        std::uint32_t* const block_words = words + n;
        std::size_t stored = 0;
        if (n < reference_size) stored = Blocks::emit(decoded, q, starts, block_words);
        n += stored;
        if (!read_escapes<width>(q, end, escapes, starts, block_words, stored, n, found.carry_next,
                                 reference + position, equal)) {
            return nullptr;
        }
        carry = found.carry_next;
        const char* const close = quotes != 0 ? q + close_at : nullptr;
        check.block(q, close != nullptr ? static_cast<std::size_t>(close - q) : width);
        if (close != nullptr) {
            if (!check.valid(open + 1, static_cast<std::size_t>(close - open - 1))) return nullptr;
            match_sum = equal + Blocks::count(words, reference, reference_masks,
                                              std::min(n, reference_size));
            return close;
        }
        q += width;
    }
}

bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The reference's keys and the room for a hash's words, made once, when a member is first read
// as text. Out of line: most passes never make them.
[[gnu::noinline]] void make_reference_keys(TextScoring& scoring) {
    text_keys(scoring.reference_text, scoring.reference);
    scoring.reference_size = scoring.reference.size();
    // Past its end, a block's worth of keys and a comparison's more that no key equals.
    static_assert(key_block <= 64);
    scoring.reference.resize(scoring.reference_size + 64, no_key);
    scoring.reference_masks.resize(scoring.reference.size());
    for (std::size_t i = 0; i < scoring.reference.size(); ++i)
        scoring.reference_masks[i] = key_mask_by_lead[(scoring.reference[i] & 0xFF) >> 4];
    // A block stores at most 64 words from the reference's end; a run's hashes follow each
    // other in the buffer, 64 words of the next one past the end of the first's, and room for
    // a few more spares most of them a move to the front.
    scoring.words.resize(2 * (scoring.reference_size + 128) + 512);
    scoring.keyed = true;
}

[[gnu::always_inline]] inline void key_reference(TextScoring& scoring) {
    if (!scoring.keyed) [[unlikely]]
        make_reference_keys(scoring);
}

template <class Blocks, class Check = typename Blocks::Check>
[[gnu::always_inline]] inline TextMember read_hash_with(TextScoring& scoring, std::string_view name,
                                                        const char* open, const char* end) {
    key_reference(scoring);
    TextMember member;
    std::uint64_t equal = 0;
    const char* close = score_string<Blocks, Check>(
        open, end, scoring.reference.data(), scoring.reference_masks.data(), scoring.reference_size,
        scoring.words.data(), equal);
    if (close == nullptr) return member;
    member.read = true;
    member.name = name;
    member.match_sum = equal;
    member.hash = std::string_view(open + 1, static_cast<std::size_t>(close - open - 1));
    member.after = close + 1;
    return member;
}

// The hash's first byte of the compact member whose name's opening quote is `p`, its name
// plain ASCII of at most 31 bytes; null for any other member.
template <class Blocks>
[[gnu::always_inline]] inline const char* compact_hash(const char* p) {
    // A quote found is in the window: the padding holds none.
    const char* const name_close = Blocks::name_end(p + 1);
    if (name_close == nullptr || *name_close != '"' || name_close[1] != ':' ||
        name_close[2] != '"') {
        return nullptr;
    }
    return name_close + 3;
}

// The next member of a run, when its hash starts in the block at `q` and does not end there:
// its hash's first byte, and the bits of the block from there on (0 when it has none there).
struct NextInBlock {
    const char* hash = nullptr;
    std::uint64_t inside = 0;
};

template <class Blocks>
[[gnu::always_inline]] inline NextInBlock next_in_block(const char* q, const char* close,
                                                        std::uint64_t stops) {
    constexpr std::size_t width = Blocks::width;
    NextInBlock next;
    if (close[1] != ',' || close[2] != '"') return next;
    next.hash = compact_hash<Blocks>(close + 2);
    if (next.hash == nullptr) return next;
    const auto start = static_cast<std::size_t>(next.hash - q);
    const std::uint64_t rest = ~below(start) & below(width);
    if (start < width && (stops & rest) == 0) next.inside = rest;
    return next;
}

// Where a run's next hash keeps its words, which follow the hash's before at `at`: there, or
// moved back to the buffer's start when the next could reach past its end (its first 64,
// those of the block that holds both, go with it).
[[gnu::always_inline]] inline std::uint32_t* words_after(std::uint32_t* at,
                                                         std::uint32_t* first_words,
                                                         const std::uint32_t* last_words) {
    if (at <= last_words) return at;
    std::memmove(first_words, at, 64 * sizeof(std::uint32_t));
    return first_words;
}

// score_string with CheckNone over a run of members: the blocks follow each other through
// the window rather than start at each hash, so that a block holds the end of one hash and
// the start of the next, both scored from the same masks and decoded bytes, their words stored
// by one Blocks::emit (the next hash's counted from where they start). Between
// them, the closing quote, `,"`, the plain name and `":"` hold no backslash, so the escapes
// found over the whole block are those of the two strings. A block that would end a second
// hash too leaves it to blocks that start at it.
template <class Blocks>
[[gnu::always_inline]] inline std::size_t read_run_with(TextScoring& scoring, const char* p,
                                                        const char* end, const char* checked_end,
                                                        TextRunMember* out, std::size_t room) {
    constexpr std::size_t width = Blocks::width;
    static_assert(width <= 64, "a block's words are moved 64 at a time");
    key_reference(scoring);
    const std::uint32_t* const reference = scoring.reference.data();
    const std::uint32_t* const reference_masks = scoring.reference_masks.data();
    const std::size_t reference_size = scoring.reference_size;
    // Each hash's words from `words` on, which moves up the buffer as hashes follow each other
    // and back to its start only when the next could reach past its end.
    std::uint32_t* const first_words = scoring.words.data();
    std::uint32_t* const last_words = first_words + scoring.words.size() - (reference_size + 128);
    std::uint32_t* words = first_words;
    std::size_t count = 0;
    if (room == 0) return 0;
    const char* hash = compact_hash<Blocks>(p);
    if (hash == nullptr) return 0;
    const char* q = hash;  // a block starts at a hash or follows the one before
    std::size_t n = 0;
    std::uint64_t equal = 0;
    std::uint64_t carry = 0;
    for (;;) {
        const TextBlockMasks masks = Blocks::classify(q);
        BlockEscapes found = find_escapes<width>(masks, carry);
        std::uint64_t escapes = found.escapes;
        typename Blocks::Decoded decoded;
        Blocks::decode(q, escapes, decoded);
        const std::uint64_t block_starts = masks.starts & ~found.bodies & ~carry;
        const std::uint64_t quotes = found.stops;
        const std::size_t close_at =
            quotes != 0 ? static_cast<std::size_t>(__builtin_ctzll(quotes)) : width;
        const std::uint64_t inside = below(close_at);
        if (quotes != 0 && q[close_at] != '"') return count;
        std::uint64_t starts = inside & block_starts;
        const char* const close = q + close_at;
        const NextInBlock next = quotes != 0 && count + 1 < room
                                     ? next_in_block<Blocks>(q, close, found.stops)
                                     : NextInBlock{};
        const char* const next_hash = next.hash;
        const std::uint64_t next_inside = next.inside;
        const std::size_t position = std::min(n, reference_size);
        std::uint32_t* const block_words = words + position;
        const std::size_t stored =
            Blocks::emit(decoded, q, starts | (next_inside & block_starts), block_words);
        const auto first_stored = static_cast<std::size_t>(__builtin_popcountll(starts));
        n += first_stored;
        if (!read_escapes<width>(q, end, escapes & inside, starts, block_words, first_stored, n,
                                 found.carry_next, reference + position, equal)) {
            return count;
        }
        if (quotes == 0) {
            q += width;
            carry = found.carry_next;
            continue;
        }
        if (close >= checked_end) return count;
        out[count] = {
            p, close + 1, static_cast<std::uint32_t>(hash - p - 4),
            equal + Blocks::count(words, reference, reference_masks, std::min(n, reference_size))};
        ++count;
        if (next_hash == nullptr) return count;
        p = close + 2;
        hash = next_hash;
        n = 0;
        equal = 0;
        if (next_inside == 0) {
            // The next hash starts past the block or ends in it: its blocks start at it.
            words = first_words;
            q = hash;
            carry = 0;
            continue;
        }
        // Its words follow the first's; then its escapes in the block.
        words = words_after(block_words + first_stored, first_words, last_words);
        n = stored - first_stored;
        starts = next_inside & block_starts;
        if (!read_escapes<width>(q, end, escapes & next_inside, starts, words, n, n,
                                 found.carry_next, reference, equal)) {
            return count;
        }
        q += width;
        carry = found.carry_next;
    }
}

template <class Blocks>
[[gnu::always_inline]] inline TextMember read_with(TextScoring& scoring, const char* p,
                                                   const char* end) {
    TextMember member;
    // The name: up to its quote, stepping over the byte after each backslash (the padding's
    // zeros stop the loop).
    const char* name_close = p + 1;
    unsigned high = 0;
    bool escaped = false;
    for (;; ++name_close) {
        const auto byte = static_cast<unsigned char>(*name_close);
        if (byte == '"') break;
        if (byte < 0x20) return member;
        if (byte == '\\') {
            escaped = true;
            ++name_close;
        }
        high |= byte & 0x80;
    }
    if (name_close >= end) return member;
    const auto name_size = static_cast<std::size_t>(name_close - p - 1);
    if (high != 0 && !check_utf8(std::string_view(p + 1, name_size)).valid) return member;
    std::string_view name(p + 1, name_size);
    if (escaped) {
        // Decoded into the scoring's buffer, each key being its code point's UTF-8 bytes.
        scoring.name.assign(name_size + text_padding, '\0');
        char* out = scoring.name.data();
        for (const char* s = p + 1; s < name_close;) {
            if (*s != '\\') {
                *out++ = *s++;
                continue;
            }
            std::uint32_t key;
            s = read_escape(s, name_close, key);
            if (s == nullptr) return member;
            const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(key));
            for (std::size_t k = 0; k < length; ++k)
                *out++ = static_cast<char>(key >> (8 * k));
        }
        name = std::string_view(scoring.name.data(),
                                static_cast<std::size_t>(out - scoring.name.data()));
    }
    const char* q = name_close + 1;
    while (is_whitespace(*q))
        ++q;
    if (q >= end || *q != ':') return member;
    ++q;
    while (is_whitespace(*q))
        ++q;
    if (q >= end || *q != '"') return member;

    return read_hash_with<Blocks>(scoring, name, q, end);
}

}  // namespace

TextScoring make_text_scoring(VectorLevel level, std::string_view reference) {
    TextScoring scoring;
    scoring.level = level;
    scoring.reference_text = reference;
    return scoring;
}

std::uint64_t score_text(TextScoring& scoring, std::string_view hash) {
    key_reference(scoring);
    text_keys(hash, scoring.decoded);
    const std::size_t count = std::min(scoring.decoded.size(), scoring.reference_size);
    scoring.decoded.resize(scoring.decoded.size() + key_block, 0);
    return count_equal_keys(scoring.level, scoring.reference.data(), scoring.decoded.data(), count);
}

TextMember read_text_member_plain(TextScoring& scoring, const char* p, const char* end) {
    return read_with<PlainTextBlocks>(scoring, p, end);
}

TextMember read_text_member_portable(TextScoring& scoring, const char* p, const char* end) {
    return read_with<PortableTextBlocks>(scoring, p, end);
}

KINVIEW_TARGET_AVX2 TextMember read_text_member_avx2(TextScoring& scoring, const char* p,
                                                     const char* end) {
    return read_with<Avx2TextBlocks>(scoring, p, end);
}

TextMember read_text_member(TextScoring& scoring, const char* p, const char* end) {
    if (scoring.level >= VectorLevel::avx2) return read_text_member_avx2(scoring, p, end);
    return read_text_member_portable(scoring, p, end);
}

KINVIEW_TARGET_AVX2 TextMember read_text_hash_avx2(TextScoring& scoring, std::string_view name,
                                                   const char* open, const char* end) {
    return read_hash_with<Avx2TextBlocks>(scoring, name, open, end);
}

KINVIEW_TARGET_AVX2 TextMember read_valid_text_hash_avx2(TextScoring& scoring,
                                                         std::string_view name, const char* open,
                                                         const char* end) {
    return read_hash_with<Avx2TextBlocks, CheckNone>(scoring, name, open, end);
}

TextMember read_text_hash_portable(TextScoring& scoring, std::string_view name, const char* open,
                                   const char* end) {
    return read_hash_with<PortableTextBlocks>(scoring, name, open, end);
}

TextMember read_text_hash(TextScoring& scoring, std::string_view name, const char* open,
                          const char* end) {
    if (scoring.level >= VectorLevel::avx2) return read_text_hash_avx2(scoring, name, open, end);
    return read_text_hash_portable(scoring, name, open, end);
}

std::size_t read_text_run_portable(TextScoring& scoring, const char* p, const char* end,
                                   const char* checked_end, TextRunMember* out, std::size_t room) {
    return read_run_with<PortableTextBlocks>(scoring, p, end, checked_end, out, room);
}

KINVIEW_TARGET_AVX2 std::size_t read_text_run_avx2(TextScoring& scoring, const char* p,
                                                   const char* end, const char* checked_end,
                                                   TextRunMember* out, std::size_t room) {
    return read_run_with<Avx2TextBlocks>(scoring, p, end, checked_end, out, room);
}

TextMember read_valid_text_hash_portable(TextScoring& scoring, std::string_view name,
                                         const char* open, const char* end) {
    return read_hash_with<PortableTextBlocks, CheckNone>(scoring, name, open, end);
}

}  // namespace kinview
