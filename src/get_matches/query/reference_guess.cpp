#include "get_matches/query/reference_guess.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "get_matches/database/member_parser.hpp"
#include "get_matches/query/pattern_search.hpp"

namespace kinview {

namespace {

constexpr std::size_t search_chunk = std::size_t{256} << 10;

bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The file offset just past the closing quote of the string whose opening quote is at `open`,
// or 0 when the file ends first or cannot be read: found chunk by chunk, so that a long value
// is then read whole exactly once. A quote closes the string unless an odd run of backslashes
// stands before it.
std::uint64_t string_end(StreamReader& reader, std::uint64_t open) {
    constexpr std::size_t chunk_size = std::size_t{1} << 20;
    std::string chunk;
    std::size_t backslashes_before = 0;  // those that end the chunks read so far
    for (std::uint64_t from = open + 1;; from += chunk.size()) {
        if (!read_at(reader, from, chunk_size, chunk) || chunk.empty()) return 0;
        const char* const first = chunk.data();
        const char* const last = first + chunk.size();
        for (const char* quote = first;
             (quote = static_cast<const char*>(
                  std::memchr(quote, '"', static_cast<std::size_t>(last - quote)))) != nullptr;
             ++quote) {
            const char* run = quote;
            while (run > first && run[-1] == '\\')
                --run;
            const std::size_t backslashes =
                static_cast<std::size_t>(quote - run) + (run == first ? backslashes_before : 0);
            if (backslashes % 2 == 0) return from + static_cast<std::uint64_t>(quote - first) + 1;
        }
        const char* run = last;
        while (run > first && run[-1] == '\\')
            --run;
        const auto trailing = static_cast<std::size_t>(last - run);
        backslashes_before = run == first ? backslashes_before + trailing : trailing;
    }
}

// The file offset of `p`, in a window read from `window_at` whose first byte is `start`.
std::uint64_t reader_offset(std::uint64_t window_at, const char* start, const char* p) {
    return window_at + static_cast<std::uint64_t>(p - start);
}

// The string value from its opening quote at `open` to just past its closing quote at `end`,
// read straight into the guess's padded memory, which the pass then scores against: reading
// it into a window first would cost a second copy. False when it is not a valid string.
bool read_long_string(StreamReader& reader, std::uint64_t open, std::uint64_t end,
                      ReferenceGuess& guess) {
    const auto length = static_cast<std::size_t>(end - open);
    PaddedText& raw = guess.hash;
    char* const first = raw.make_room(length);
    if (read_into(reader, open, first, length) != length) return false;
    // Other bytes than those the search saw: the file changed, which the pass notices.
    if (length < 2 || first[0] != '"' || first[length - 1] != '"') return false;
    PaddedText decoded;
    PaddedText copy;
    std::string_view hash;
    if (!decode_string(first, first + length - 1, decoded, copy, hash)) return false;
    guess.is_string = true;
    guess.value_end = end;
    if (hash.data() != first + 1) {
        guess.hash = std::move(decoded);  // its escapes decoded
        return true;
    }
    // The text moves to the front, over its opening quote, and zeroes follow it.
    std::memmove(first, first + 1, hash.size());
    raw.set_size(hash.size());
    return true;
}

// Whether the pattern found at `at` reads as a member name; fills `guess` if so.
bool check_place(StreamReader& reader, std::uint64_t at, std::size_t pattern_size,
                 ReferenceGuess& guess) {
    const std::uint64_t file_size = static_cast<std::uint64_t>(reader.opened.st_size);
    const std::uint64_t before = std::min<std::uint64_t>(at, 64);
    std::string window;
    // Grows until the value's start fits (or the file ends); a string value that runs past it
    // is found to its end and read once, straight into the guess.
    std::size_t length = pattern_size + before + 4096;
    for (;; length *= 2) {
        if (!read_at(reader, at - before, length, window)) return false;
        const char* start = window.data();
        const char* end = start + window.size();
        const char* name = start + before;
        const char* p = name;
        while (p > start && is_whitespace(p[-1]))
            --p;
        // Within the window's 64 bytes before the name (a longer run of whitespace only
        // costs this place its guess).
        if (p == start || (p[-1] != '{' && p[-1] != ',')) return false;
        const char* q = name + pattern_size;
        while (q < end && is_whitespace(*q))
            ++q;
        if (q == end) {
            if (at - before + window.size() >= file_size) return false;
            continue;
        }
        if (*q != ':') return false;
        ++q;
        while (q < end && is_whitespace(*q))
            ++q;
        if (q == end) {
            if (at - before + window.size() >= file_size) return false;
            continue;
        }
        guess.found = true;
        guess.offset = at;
        guess.is_string = false;
        if (*q != '"') return true;
        const char* close = find_closing_quote(q, end);
        if (close == nullptr) {
            // Read to the string's end already: the file is not what the search saw.
            if (at - before + window.size() >= file_size) return false;
            const std::uint64_t open = reader_offset(at - before, start, q);
            const std::uint64_t value_end = string_end(reader, open);
            if (value_end == 0) return false;
            window = std::string();  // its room goes back before the value is read
            return read_long_string(reader, open, value_end, guess);
        }
        PaddedText decoded;
        PaddedText copy;
        std::string_view hash;
        if (!decode_string(q, close, decoded, copy, hash)) return false;
        guess.is_string = true;
        guess.value_end = reader_offset(at - before, start, close) + 1;
        guess.hash.assign(hash);
        return true;
    }
}

// The name between quotes as JSON writers commonly write it: a quote and a backslash after a
// backslash, a control byte as its short escape or as \u00xx in lowercase hex, everything
// else as it is.
std::string written_name(std::string_view ord_id) {
    std::string pattern = "\"";
    for (const char c : ord_id) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            pattern += '\\';
            pattern += c;
        } else if (byte >= 0x20) {
            pattern += c;
        } else {
            const char* const short_escapes = "btn\0fr";  // 0x08 to 0x0D, but 0x0B
            if (byte >= 0x08 && byte <= 0x0D && short_escapes[byte - 0x08] != '\0') {
                pattern += '\\';
                pattern += short_escapes[byte - 0x08];
            } else {
                pattern += "\\u00";
                pattern += "0123456789abcdef"[byte >> 4];
                pattern += "0123456789abcdef"[byte & 0xF];
            }
        }
    }
    pattern += '"';
    return pattern;
}

}  // namespace

ReferenceGuess guess_reference(VectorLevel level, StreamReader& reader, std::string_view ord_id) {
    ReferenceGuess guess;
    const std::string pattern = written_name(ord_id);
    if (pattern.size() > search_chunk / 2) return guess;
    const std::uint64_t file_size = static_cast<std::uint64_t>(reader.opened.st_size);
    std::string chunk;
    std::vector<std::size_t> places;
    // Each chunk overlaps the one after it by the pattern's length less one byte, so that no
    // place is missed; `limit` keeps places already looked at from being looked at again.
    std::uint64_t chunk_end = file_size;
    std::uint64_t limit = file_size;
    while (chunk_end >= pattern.size()) {
        const std::uint64_t chunk_begin = chunk_end > search_chunk ? chunk_end - search_chunk : 0;
        if (!read_at(reader, chunk_begin, static_cast<std::size_t>(chunk_end - chunk_begin),
                     chunk)) {
            return {};
        }
        places.clear();
        find_places(level, chunk, pattern, places);
        while (!places.empty() && chunk_begin + places.back() >= limit)
            places.pop_back();
        for (auto place = places.rbegin(); place != places.rend(); ++place) {
            if (check_place(reader, chunk_begin + *place, pattern.size(), guess)) return guess;
            guess = {};
        }
        if (chunk_begin == 0) break;
        limit = chunk_begin;
        chunk_end = chunk_begin + pattern.size() - 1;
    }
    return guess;
}

}  // namespace kinview
