/*
 * Appends one picture's matches to a text buffer as a quoted JSON list. The two public overloads
 * differ only in how a candidate gets its name, and each passes that step as a lambda to one
 * shared template, which alone decides the layout. Nothing is cleared first, so lines build up
 * across calls.
 */
#include "get_matches/index/result_line.hpp"

#include <charconv>

#include "get_matches/database/match_list_json.hpp"

namespace kinview {

namespace {

// The fixed texts around a record's ord ID, already quoted.
constexpr std::string_view quoted_opening = "{\\\"ord_id\\\":\\\"";
// Closes the ord ID's quotes but opens none for match_sum, which is written as a bare number.
constexpr std::string_view quoted_middle = "\\\",\\\"match_sum\\\":";

// Second layer of escaping, for JSON that itself sits inside quotes: the two characters \" come
// out as four, \\\".
void append_quoted(std::string& out, std::string_view json) {
    for (char c : json) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

template <class NameOf>
void append_line(std::string& out, std::string_view ord_id, NameOf name_of, bool decimal_ord_ids,
                 std::span<const std::uint32_t> matches,
                 std::span<const std::uint64_t> match_sums) {
    out += ord_id;
    out += " - \"[";
    std::string escaped;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        if (k != 0) out += ',';
        out += quoted_opening;
        const std::string_view name = name_of(matches[k]);
        if (decimal_ord_ids) {
            out += name;
        } else {
            // The size must be set first, because write_escaped fills the string through a bare
            // pointer.
            escaped.resize(escaped_size(name));
            write_escaped(escaped.data(), name);
            append_quoted(out, escaped);
        }
        out += quoted_middle;
        // The largest 64-bit value has 20 digits, so to_chars has room for it and its error code
        // needs no check.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, match_sums[k]).ptr;
        out.append(digits, end);
        out += '}';
    }
    out += "]\"\n";
}

}  // namespace

void append_result_line(std::string& out, std::string_view ord_id,
                        std::span<const Picture> candidates, bool decimal_ord_ids,
                        std::span<const std::uint32_t> matches,
                        std::span<const std::uint64_t> match_sums) {
    append_line(
        out, ord_id, [&](std::uint32_t c) { return candidates[c].ord_id; }, decimal_ord_ids,
        matches, match_sums);
}

void append_result_line(std::string& out, std::string_view ord_id, const NameTable& names,
                        std::span<const std::uint32_t> candidates, bool decimal_ord_ids,
                        std::span<const std::uint32_t> matches,
                        std::span<const std::uint64_t> match_sums) {
    append_line(
        out, ord_id, [&](std::uint32_t c) { return names.name(candidates[c]); }, decimal_ord_ids,
        matches, match_sums);
}

}  // namespace kinview
