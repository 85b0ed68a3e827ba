// The match list JSON of a ranked order, as one text of its exact size (appended to from a
// small buffer), or handed out in pieces through one small buffer.
//
// Contract: the same bytes as encode_match_list over the order's records
// (database/match_list_json.hpp). A name held whole by its key that needs no escapes is
// written from the key; any other is asked of `name_of(index)`. write_ranked_order gives the
// text to `write(piece)` in order, each piece at most `room` bytes (and never empty); its one
// allocation comes before the first piece, so a piece once written is never followed by a
// failure of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "get_matches/database/match_list_json.hpp"
#include "get_matches/query/score_buckets.hpp"

namespace kinview {

// Whether the key holds the whole name and the name needs no escapes.
inline bool written_from_key(const NameKey& key) {
    return key.size <= whole_key_name && word_needs_no_escape(key.key, key.size);
}

// Writes a name held whole by its key (its first byte the key's highest); all eight bytes are
// stored, so `end` needs room for them.
inline char* write_key_name(char* end, const NameKey& key) {
    std::uint64_t word = key.key;
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(end, &word, 8);
    return end + key.size;
}

// A record's opening, padded to one 16-byte store.
struct RecordOpening {
    char bytes[16];
};
inline constexpr RecordOpening record_opening = [] {
    RecordOpening opening{};
    for (std::size_t i = 0; i < match_record_opening.size(); ++i)
        opening.bytes[i] = match_record_opening[i];
    return opening;
}();
static_assert(match_record_opening.size() <= sizeof record_opening.bytes);

// Writes a record whose name its key holds whole: opening, name and tail, each stored whole
// (up to 16 + 8 + 48 bytes from `end`).
inline char* write_key_record(char* end, const NameKey& key, const MatchRecordTail& tail) {
    std::memcpy(end, record_opening.bytes, sizeof record_opening.bytes);
    end = write_key_name(end + match_record_opening.size(), key);
    std::memcpy(end, tail.bytes, sizeof tail.bytes);
    return end + tail.size;
}

inline constexpr std::size_t ranked_piece_room = std::size_t{256} << 10;
// The pieces of a whole text: small enough to stay in the nearest caches.
inline constexpr std::size_t encoded_piece_room = std::size_t{64} << 10;

// `keys_hold_names`: the caller knows every name to be written from its key.
template <class NameOf, class Write>
void write_ranked_order(const RankedOrder& ranked, NameOf name_of, Write write,
                        std::size_t room = ranked_piece_room, bool keys_hold_names = false);

// `names_unneeded()` is called before the text is allocated when no name is asked of
// `name_of`, so that their room can go first.
template <class NameOf, class NamesUnneeded = void (*)()>
std::string encode_ranked_order(
    const RankedOrder& ranked, NameOf name_of, NamesUnneeded names_unneeded = [] {}) {
    if (ranked.order.empty()) return "[]";
    constexpr std::size_t opening = match_record_opening.size();
    // Every record ends with a comma; the last one's becomes the closing bracket.
    std::size_t size = 1;
    std::size_t begin = 0;
    bool names_needed = false;
    for (const ScoreRun& run : ranked.runs) {
        size += (run.end - begin) * (opening + match_record_tail(run.match_sum).size);
        for (std::size_t i = begin; i < run.end; ++i) {
            const NameKey& key = ranked.order[i];
            if (written_from_key(key)) {
                size += key.size;
            } else {
                size += escaped_size(name_of(key.index));
                names_needed = true;
            }
        }
        begin = run.end;
    }
    if (!names_needed) names_unneeded();
    // Written in pieces through a small buffer and appended from there, so that the text's
    // bytes are written once and never cleared first; room for a line feed that a caller adds.
    std::string out = reserved_text(size + 16);
    write_ranked_order(
        ranked, name_of, [&out](std::string_view piece) { out.append(piece); }, encoded_piece_room,
        !names_needed);
    return out;
}

template <class NameOf, class Write>
void write_ranked_order(const RankedOrder& ranked, NameOf name_of, Write write, std::size_t room,
                        bool keys_hold_names) {
    if (ranked.order.empty()) {
        write(std::string_view("[]"));
        return;
    }
    constexpr std::size_t opening = match_record_opening.size();
    // Every escaped byte takes at most 6 (\u00xx); the whole-size copies reach past the end.
    constexpr std::size_t widest_escape = 6;
    constexpr std::size_t slack = sizeof(MatchRecordTail::bytes) + 16;
    // A short list takes a buffer of about its own size (longer names only cost more pieces).
    constexpr std::size_t usual_record = 64;
    room = std::min(room, (ranked.order.size() + 1) * usual_record);
    room = std::max(room, opening + widest_escape + sizeof(MatchRecordTail::bytes));
    const auto buffer = std::make_unique_for_overwrite<char[]>(room + slack);
    char* const start = buffer.get();
    char* const limit = start + room;
    char* end = start;
    auto left = [&] { return static_cast<std::size_t>(limit - end); };
    auto flush = [&] {
        if (end == start) return;
        write(std::string_view(start, static_cast<std::size_t>(end - start)));
        end = start;
    };
    *end++ = '[';
    std::size_t begin = 0;
    for (const ScoreRun& run : ranked.runs) {
        const MatchRecordTail tail = match_record_tail(run.match_sum);
        // The room a record written from its key may take, whatever its name.
        const std::size_t key_record = opening + whole_key_name + tail.size;
        for (std::size_t i = begin; i < run.end; ++i) {
            const NameKey& key = ranked.order[i];
            if (keys_hold_names || written_from_key(key)) {
                if (left() < key_record) flush();
                end = write_key_record(end, key, tail);
                continue;
            }
            // Held as name_of gives it, which may be a temporary.
            const auto& held = name_of(key.index);
            const std::string_view name(held);
            const std::size_t longest = name.size() * widest_escape + tail.size;
            if (left() < opening + longest) flush();
            std::memcpy(end, match_record_opening.data(), opening);
            end += opening;
            if (left() >= longest) {
                end = write_escaped(end, name);
            } else {
                // Longer than a piece: escaped a slice at a time (escapes stand for single
                // bytes, so any cut is a fair one).
                for (std::size_t at = 0; at < name.size();) {
                    if (left() < widest_escape) flush();
                    const std::size_t slice = std::min(name.size() - at, left() / widest_escape);
                    end = write_escaped(end, name.substr(at, slice));
                    at += slice;
                }
                if (left() < tail.size) flush();
            }
            std::memcpy(end, tail.bytes, sizeof tail.bytes);
            end += tail.size;
        }
        begin = run.end;
    }
    end[-1] = ']';
    flush();
}

}  // namespace kinview
