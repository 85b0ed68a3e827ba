/*
 * Writes match records and strings as compact JSON. Escaping works in two passes: one computes the
 * exact escaped length, the other writes into room already made for it without any bounds check,
 * so the two have to agree on every byte. Whole lists are built record by record into one string,
 * while the tail of a record and a large reserved text can also be prepared on their own.
 */
#include "get_matches/database/match_list_json.hpp"

#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "get_matches/common/large_memory.hpp"

namespace kinview {

namespace {

// Takes an unsigned char because UTF-8 bytes above 0x7F would be negative as signed ones and pass
// for control bytes.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

std::size_t escaped_size(std::string_view text) {
    std::size_t size = text.size();
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (!needs_escape(c)) continue;
        const bool named =
            c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        size += named ? 1 : 5;
    }
    return size;
}

char* write_escaped(char* out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    // Start of the stretch not yet copied; plain bytes are copied in whole runs, when an escape or
    // the end of the text cuts them off.
    std::size_t run_start = 0;
    auto put = [&out](std::string_view bytes) {
        if (bytes.empty()) return;  // an empty text may have no data at all
        std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        put(text.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (c) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\b':
                put("\\b");
                break;
            case '\t':
                put("\\t");
                break;
            case '\n':
                put("\\n");
                break;
            case '\f':
                put("\\f");
                break;
            case '\r':
                put("\\r");
                break;
            default:
                put("\\u00");
                *out++ = hex_digits[c >> 4];
                *out++ = hex_digits[c & 0xF];
        }
    }
    put(text.substr(run_start));
    return out;
}

MatchRecordTail match_record_tail(std::uint64_t match_sum) {
    // The longest tail is 14 bytes of middle, 20 digits and 2 closing characters, 36 of the 48.
    // Zeroing the rest gives the bytes beyond size a defined value when the whole array is copied.
    MatchRecordTail tail{};
    char* end = tail.bytes;
    std::memcpy(end, match_record_middle.data(), match_record_middle.size());
    end += match_record_middle.size();
    end = std::to_chars(end, tail.bytes + sizeof tail.bytes, match_sum).ptr;
    *end++ = '}';
    *end++ = ',';
    tail.size = static_cast<std::size_t>(end - tail.bytes);
    return tail;
}

std::string reserved_text(std::size_t size) {
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    // A small text: no kept block could serve it, and they would only add to what is in use.
    if (size < 2 * huge_page) release_kept_blocks();
    std::string text;
    text.reserve(size);
    if (size >= 2 * huge_page) {
        // Only advice, and only over whole pages inside the text's own block.
        const auto start = reinterpret_cast<std::uintptr_t>(text.data());
        // The start is rounded up and the end down to 4096-byte pages, so that memory of
        // neighbouring blocks is not touched: a start of 0x1234 gives 0x2000.
        const std::uintptr_t first = (start + 4095) & ~std::uintptr_t{4095};
        const std::uintptr_t last = (start + size) & ~std::uintptr_t{4095};
        if (last > first) {
            move_kept_pages(reinterpret_cast<void*>(first), last - first);
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    return text;
}

void append_json_string(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    // The 2 is for the quotes. The size has to be set first, since write_escaped fills existing
    // bytes and does not grow the string.
    out.resize(at + escaped_size(text) + 2);
    char* end = out.data() + at;
    *end++ = '"';
    end = write_escaped(end, text);
    *end = '"';
}

void append_match_record(std::string& out, std::string_view ord_id, std::uint64_t match_sum) {
    out += match_record_opening;
    const std::size_t at = out.size();
    out.resize(at + escaped_size(ord_id));
    write_escaped(out.data() + at, ord_id);
    out += match_record_middle;
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, match_sum);
    out.append(digits, written.ptr);
    out += '}';
}

std::string encode_match_list(std::span<const MatchItem> matches) {
    // Two brackets, then per record up to 20 digits, a closing brace and a comma, the 22 below. A
    // name with escapes merely makes the string grow.
    std::size_t room = 2;
    for (const MatchItem& match : matches)
        room += match.ord_id.size() + match_record_opening.size() + match_record_middle.size() + 22;
    std::string out;
    out.reserve(room);  // enough unless a name needs escapes
    out += '[';
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i != 0) out += ',';
        append_match_record(out, matches[i].ord_id, matches[i].match_sum);
    }
    out += ']';
    return out;
}

}  // namespace kinview
