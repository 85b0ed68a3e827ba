#include "get_matches/database/faulty_ending.hpp"

#include <algorithm>
#include <cstdint>

#include "get_matches/database/member_pass.hpp"

namespace kinview {

namespace {

bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The bytes a JSON value can end with: a string's quote, a container's bracket, a number's
// digit, and the last letters of true, false and null.
bool ends_a_value(char c) {
    return c == '"' || c == '}' || c == ']' || (c >= '0' && c <= '9') || c == 'e' || c == 'l';
}

}  // namespace

bool ends_unlike_an_object(StreamReader& reader) {
    const auto size = static_cast<std::uint64_t>(reader.opened.st_size);
    const std::size_t reach =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, faulty_ending_reach));
    char last[faulty_ending_reach];
    const std::optional<std::size_t> got = read_into(reader, size - reach, last, reach);
    if (!got || *got != reach) return false;
    std::size_t at = reach;
    while (at != 0 && is_whitespace(last[at - 1]))
        --at;
    if (at == 0) return false;
    if (last[--at] != '}') return true;
    while (at != 0 && is_whitespace(last[at - 1]))
        --at;
    if (at == 0) return false;
    const char before = last[at - 1];
    return !ends_a_value(before) && before != '{';
}

void prove_sound_prefix(VectorLevel level, StreamReader& reader) {
    reader.lines.counting = true;
    reader.lines.level = level;
    PassWatch watch;
    MemberScratch scratch;
    static_cast<void>(
        scan_members(level, reader, ScanReference{}, watch, IgnoreMembers{}, scratch));
    reader.lines.counting = false;
}

}  // namespace kinview
