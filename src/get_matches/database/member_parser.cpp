#include "get_matches/database/member_parser.hpp"

#include <algorithm>
#include <cstring>

#include "get_matches/common/utf8.hpp"
#include "get_matches/database/json_reader.hpp"

namespace kinview {

namespace {

// The reader's verdict on a copy of a piece of the file; the one string value, if any.
struct CheckingSink {
    std::string_view string;
    void begin_object() {}
    void end_object() {}
    void begin_array() {}
    void end_array() {}
    void key(std::string_view) {}
    void string_value(std::string_view text) { string = text; }
    void number(const JsonNumber&) {}
    void boolean(bool) {}
    void null() {}
};

bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

const char* skip_whitespace(const char* p, const char* end) {
    while (p < end && is_whitespace(*p))
        ++p;
    return p;
}

// A nested value at depth 2 of the database: wrapped in one array it stands at the same
// depth for the reader, which then applies its own limit.
bool reader_accepts_nested(std::string_view value, PaddedText& copy) {
    if (!check_utf8(value).valid) return false;
    char* const room = copy.make_room(value.size() + 2);
    room[0] = '[';
    std::memcpy(room + 1, value.data(), value.size());
    room[value.size() + 1] = ']';
    copy.set_size(value.size() + 2);
    CheckingSink sink;
    return !read_json(copy.bytes.data(), copy.size, sink).has_value();
}

// The end of the container that opens at `p`, or null when it lies past `end`. Only strings
// and brackets are followed; the reader checks the rest.
const char* find_container_end(const char* p, const char* end) {
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = find_closing_quote(p, end);
            if (p == nullptr) return nullptr;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return p + 1;
        }
        ++p;
    }
    return nullptr;
}

bool is_scalar_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

}  // namespace

const char* find_closing_quote(const char* p, const char* end) {
    return find_closing_quote_from(p, p + 1, end);
}

const char* find_closing_quote_from(const char* open, const char* from, const char* end) {
    // A run of backslashes is counted back to the string's first byte at most; it may start
    // before `from`.
    const char* const first = open + 1;
    const char* p = from;
    while (p < end) {
        const void* hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (hit == nullptr) return nullptr;
        const char* quote = static_cast<const char*>(hit);
        // Escaped when an odd number of backslashes stands right before it.
        std::size_t backslashes = 0;
        while (quote - backslashes > first &&
               quote[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0) return quote;
        p = quote + 1;
    }
    return nullptr;
}

namespace {

// What a string's bytes hold: a control byte, a backslash, a byte of 0x80 or more.
struct StringBytes {
    bool control = false;
    bool backslash = false;
    bool high = false;
};

// Flags gathered over blocks with no branch per byte, which the compiler turns into vector
// code: a hash of any length costs about one read of it.
StringBytes string_bytes(std::string_view raw) {
    constexpr std::size_t block = 4096;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(raw.data());
    StringBytes found;
    for (std::size_t at = 0; at < raw.size(); at += block) {
        const std::size_t size = std::min(block, raw.size() - at);
        unsigned char control = 0;
        unsigned char backslash = 0;
        unsigned char high = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned char byte = bytes[at + i];
            control |= static_cast<unsigned char>(byte < 0x20);
            backslash |= static_cast<unsigned char>(byte == '\\');
            high |= static_cast<unsigned char>(byte >> 7);
        }
        found.backslash = found.backslash || backslash != 0;
        found.high = found.high || high != 0;
        if (control != 0) {
            found.control = true;
            return found;
        }
    }
    return found;
}

}  // namespace

bool decode_string(const char* open, const char* close, PaddedText& into, PaddedText& copy,
                   std::string_view& out) {
    const std::string_view raw(open + 1, static_cast<std::size_t>(close - open - 1));
    const StringBytes bytes = string_bytes(raw);
    if (bytes.control) return false;  // a control byte inside a string
    if (bytes.high && !check_utf8(raw).valid) return false;
    if (!bytes.backslash) {
        out = raw;
        return true;
    }
    // The reader decodes the escapes, on a copy with its quotes.
    copy.assign(std::string_view(open, raw.size() + 2));
    CheckingSink sink;
    if (read_json(copy.bytes.data(), copy.size, sink).has_value()) return false;
    into.assign(sink.string);
    out = into.view();
    return true;
}

ParsedMember parse_member(const char* p, const char* end, bool at_end, MemberScratch& scratch,
                          MemberResume* resume) {
    ParsedMember member;
    const MemberStatus short_of_bytes = at_end ? MemberStatus::fault : MemberStatus::need_more;
    auto stop = [&](MemberStatus status) {
        member.status = status;
        return member;
    };
    const char* name_close = find_closing_quote(p, end);
    if (name_close == nullptr) return stop(short_of_bytes);
    if (!decode_string(p, name_close, scratch.name_text, scratch.copy, member.name)) {
        return stop(MemberStatus::fault);
    }
    const char* q = skip_whitespace(name_close + 1, end);
    if (q == end) return stop(short_of_bytes);
    if (*q != ':') return stop(MemberStatus::fault);
    q = skip_whitespace(q + 1, end);
    if (q == end) return stop(short_of_bytes);
    if (*q == '"') {
        const auto value_open = static_cast<std::size_t>(q - p);
        const char* const from =
            resume != nullptr && resume->value_open == value_open ? p + resume->scanned : q + 1;
        const char* hash_close = find_closing_quote_from(q, from, end);
        if (hash_close == nullptr) {
            if (resume != nullptr) *resume = {value_open, static_cast<std::size_t>(end - p)};
            return stop(short_of_bytes);
        }
        if (!decode_string(q, hash_close, scratch.hash_text, scratch.copy, member.hash)) {
            return stop(MemberStatus::fault);
        }
        member.is_string = true;
        member.after = hash_close + 1;
    } else if (*q == '{' || *q == '[') {
        const char* value_end = find_container_end(q, end);
        if (value_end == nullptr) return stop(short_of_bytes);
        if (!reader_accepts_nested(std::string_view(q, static_cast<std::size_t>(value_end - q)),
                                   scratch.copy)) {
            return stop(MemberStatus::fault);
        }
        member.after = value_end;
    } else {
        // A number or a literal: its bytes up to the first that can belong to neither.
        const char* value_end = q;
        while (value_end < end && is_scalar_byte(*value_end))
            ++value_end;
        if (value_end == end) return stop(short_of_bytes);
        if (value_end == q) return stop(MemberStatus::fault);
        scratch.copy.assign(std::string_view(q, static_cast<std::size_t>(value_end - q)));
        CheckingSink sink;
        if (read_json(scratch.copy.bytes.data(), scratch.copy.size, sink).has_value()) {
            return stop(MemberStatus::fault);
        }
        member.after = value_end;
    }
    member.status = MemberStatus::complete;
    return member;
}

}  // namespace kinview
