// Match records and their one JSON form.
//
// Contract: the match list JSON is "[" + records joined by "," + "]", with no whitespace at
// all; each record is {"ord_id":<string>,"match_sum":<decimal>}. Inside strings only '"',
// '\\' and U+0000..U+001F are escaped (\b \t \n \f \r by name, the rest as \u00xx with
// lowercase hex); everything else, '/' and U+007F included, is written as its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kinview {

struct MatchItem {
    std::string ord_id;
    std::uint64_t match_sum = 0;
};

// The pieces of a record around its ord ID's escaped text.
inline constexpr std::string_view match_record_opening = "{\"ord_id\":\"";
inline constexpr std::string_view match_record_middle = "\",\"match_sum\":";

// Bytes of `text` once escaped, without the quotes.
std::size_t escaped_size(std::string_view text);

// Writes `text` escaped, without the quotes, at `out`, which has escaped_size(text) bytes of
// room; returns the end.
char* write_escaped(char* out, std::string_view text);

// True when none of the first `size` (at most 8) bytes of `word` needs an escape; the first
// byte is the highest, those beyond `size` are zero (a name key, query/score_buckets.hpp).
inline bool word_needs_no_escape(std::uint64_t word, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // The bytes beyond the name become a harmless letter.
    const std::uint64_t beyond = size >= 8 ? 0 : ~std::uint64_t{0} >> (8 * size);
    word |= beyond & (ones * 'A');
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t quote = ((word ^ (ones * '"')) - ones) & ~(word ^ (ones * '"')) & highs;
    const std::uint64_t backslash =
        ((word ^ (ones * '\\')) - ones) & ~(word ^ (ones * '\\')) & highs;
    return (control | quote | backslash) == 0;
}

// `","match_sum":<decimal>},`: what follows a record's escaped ord ID, and the comma after it,
// with room to be copied whole.
struct MatchRecordTail {
    char bytes[48];
    std::size_t size;
};
MatchRecordTail match_record_tail(std::uint64_t match_sum);

// An empty text with room for `size` bytes, to be appended to; large room asks for
// transparent huge pages first, because its first-touch page faults would otherwise cost more
// than writing it, and takes the written pages of kept large blocks (common/large_memory.hpp)
// where there are any.
std::string reserved_text(std::size_t size);

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// Appends one {"ord_id":…,"match_sum":…} record.
void append_match_record(std::string& out, std::string_view ord_id, std::uint64_t match_sum);

std::string encode_match_list(std::span<const MatchItem> matches);

}  // namespace kinview
