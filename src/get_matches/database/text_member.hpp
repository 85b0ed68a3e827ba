// The member shape of hashes in any script: `"name":"hash"`, read and scored in the window.
//
// Contract: read_text_member reads the member whose name's opening quote is at `p`, within
// [p, end) (followed by zero padding), when its value is a string, escapes and non-ASCII
// text allowed in both strings; a name with escapes is decoded into the scoring's buffer. The hash
// is never decoded into text: block by block, the word at every sequence that starts there is
// stored, and every escape, read with exactly the JSON reader's rules, trades its key for its
// backslash's word; at the end the words are compared with the reference's code point keys
// (database/code_point_keys.hpp) at the same positions, and the raw bytes are checked as UTF-8
// the way member_parser checks them (AVX2: on the same blocks, as they pass). Anything else, a
// fault or a member running past `end` among them, is left unread (`read` false), for parse_member
// to read or report: what this reads, parse_member reads the same, with the same match_sum.
// The hash text itself is not kept: a caller that needs it reads the member with
// parse_member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

// One pass's reference as keys, and room for score_text's. The keys (and the room for a hash's
// words) are made when the first member is read as text: a pass whose hashes are all ASCII
// compares them as bytes and never needs them, and keys cost 12 bytes a character of the
// reference.
struct TextScoring {
    VectorLevel level = VectorLevel::portable;
    std::string_view reference_text;  // until keyed: it outlives the pass
    bool keyed = false;
    std::vector<std::uint32_t> reference;        // its keys, then 64 that no key equals
    std::vector<std::uint32_t> reference_masks;  // of each key, by its lead byte
    std::size_t reference_size = 0;
    std::vector<std::uint32_t> words;    // a hash's words at its sequences' starts
    std::vector<std::uint32_t> decoded;  // score_text's
    std::vector<char> name;              // an escaped name, decoded, then zero padding
};

// `reference`: well-formed UTF-8, which outlives the scoring.
TextScoring make_text_scoring(VectorLevel level, std::string_view reference);

// The match_sum of a decoded hash (well-formed UTF-8) against the reference.
std::uint64_t score_text(TextScoring& scoring, std::string_view hash);

struct TextMember {
    bool read = false;
    std::string_view name;  // in the window, or decoded in the scoring's buffer
    std::uint64_t match_sum = 0;
    std::string_view hash;        // its bytes as the file writes them, escapes and all
    const char* after = nullptr;  // just past the hash's closing quote
};

// With the decoder of the scoring's level (the member pass calls the decoder of its own level,
// member_kernels.hpp; these choose by the scoring's level, for the tests).
TextMember read_text_member(TextScoring& scoring, const char* p, const char* end);

// The same for a member whose name (in the window, needing no decoding) is read already:
// from its hash's opening quote at `open`.
TextMember read_text_hash(TextScoring& scoring, std::string_view name, const char* open,
                          const char* end);
TextMember read_text_hash_portable(TextScoring& scoring, std::string_view name, const char* open,
                                   const char* end);
TextMember read_text_hash_avx2(TextScoring& scoring, std::string_view name, const char* open,
                               const char* end);

// The same without the UTF-8 check, for a caller that knows the hash's bytes to be
// well-formed UTF-8 (what it reads up to a closing quote before the end of what it checked).
TextMember read_valid_text_hash_portable(TextScoring& scoring, std::string_view name,
                                         const char* open, const char* end);
TextMember read_valid_text_hash_avx2(TextScoring& scoring, std::string_view name, const char* open,
                                     const char* end);
inline TextMember read_valid_text_hash(TextScoring& scoring, std::string_view name,
                                       const char* open, const char* end) {
    if (scoring.level >= VectorLevel::avx2) {
        return read_valid_text_hash_avx2(scoring, name, open, end);
    }
    return read_valid_text_hash_portable(scoring, name, open, end);
}

// One member of a run (read_text_run).
struct TextRunMember {
    const char* at;     // the name's opening quote
    const char* after;  // just past the hash's closing quote
    std::uint32_t name_size;
    std::uint64_t match_sum;
};

inline constexpr std::size_t text_run_room = 256;

// Members of the compact shape `"name":"hash"`, the name plain ASCII (no escape, no control)
// of at most 31 bytes, one after another with a `,` between them, from the name's opening quote at
// `p` on: up to `room` of them into `out`, each hash read as read_valid_text_hash reads it, as long
// as it closes before `checked_end` (bytes known to be well-formed UTF-8, at most `end`); how many.
// The run stops before the first member it cannot read so, and after a hash not followed by
// `,"`.
std::size_t read_text_run_portable(TextScoring& scoring, const char* p, const char* end,
                                   const char* checked_end, TextRunMember* out, std::size_t room);
std::size_t read_text_run_avx2(TextScoring& scoring, const char* p, const char* end,
                               const char* checked_end, TextRunMember* out, std::size_t room);
inline std::size_t read_text_run(TextScoring& scoring, const char* p, const char* end,
                                 const char* checked_end, TextRunMember* out, std::size_t room) {
    if (scoring.level >= VectorLevel::avx2) {
        return read_text_run_avx2(scoring, p, end, checked_end, out, room);
    }
    return read_text_run_portable(scoring, p, end, checked_end, out, room);
}

// The decoders read_text_member chooses from, and the plain one they are tested against.
TextMember read_text_member_plain(TextScoring& scoring, const char* p, const char* end);
TextMember read_text_member_portable(TextScoring& scoring, const char* p, const char* end);
TextMember read_text_member_avx2(TextScoring& scoring, const char* p, const char* end);

// The readers of one level's text blocks, for a caller that chose its level once: AVX2's
// blocks serve the AVX-512 level too.
template <VectorLevel level>
struct TextMembersOf {
    static constexpr bool avx2 = level >= VectorLevel::avx2;
    static TextMember read_text_member(TextScoring& scoring, const char* p, const char* end) {
        return avx2 ? read_text_member_avx2(scoring, p, end)
                    : read_text_member_portable(scoring, p, end);
    }
    static TextMember read_text_hash(TextScoring& scoring, std::string_view name, const char* open,
                                     const char* end) {
        return avx2 ? read_text_hash_avx2(scoring, name, open, end)
                    : read_text_hash_portable(scoring, name, open, end);
    }
    static TextMember read_valid_text_hash(TextScoring& scoring, std::string_view name,
                                           const char* open, const char* end) {
        return avx2 ? read_valid_text_hash_avx2(scoring, name, open, end)
                    : read_valid_text_hash_portable(scoring, name, open, end);
    }
    static std::size_t read_text_run(TextScoring& scoring, const char* p, const char* end,
                                     const char* checked_end, TextRunMember* out,
                                     std::size_t room) {
        return avx2 ? read_text_run_avx2(scoring, p, end, checked_end, out, room)
                    : read_text_run_portable(scoring, p, end, checked_end, out, room);
    }
};

}  // namespace kinview
