#include "get_matches/database/faulty_ending.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "get_matches/database/member_pass.hpp"

namespace kinview {

namespace {

bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The file's last bytes read backwards from the end, outside any string. In a valid text the
// tokens read backwards are the tokens read forwards: a string's opening quote is the first
// quote before its closing one with an even run of backslashes before it, and the bytes before
// a number or a literal are none of its own.
struct Backward {
    const char* begin;
    std::size_t at;  // the bytes before it are still to be read

    bool skip_whitespace() {
        while (at != 0 && is_whitespace(begin[at - 1]))
            --at;
        return at != 0;
    }
};

// What a step backwards found: the text so far can be valid, it cannot, or the bytes ran out
// (or the step met what it does not read back, a nested value).
enum class Step { fits, faulty, unknown };

// A string whose closing quote is just before `at`.
Step string_back(Backward& text) {
    --text.at;
    for (;;) {
        if (text.at == 0) return Step::unknown;
        const char c = text.begin[--text.at];
        if (static_cast<unsigned char>(c) < 0x20) return Step::faulty;
        if (c != '"') continue;
        std::size_t backslashes = 0;
        while (backslashes < text.at && text.begin[text.at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes == text.at) return Step::unknown;
        if (backslashes % 2 == 0) return Step::fits;
    }
}

// Whether `token` is one number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
        if (digits() == 0) return false;
    }
    return i == token.size();
}

// A member's value that ends just before `at`.
Step value_back(Backward& text) {
    const char last = text.begin[text.at - 1];
    if (last == '"') return string_back(text);
    if (last == '}' || last == ']') return Step::unknown;
    const std::size_t end = text.at;
    while (text.at != 0 && (std::strchr("0123456789.eE+-", text.begin[text.at - 1]) != nullptr ||
                            (text.begin[text.at - 1] >= 'a' && text.begin[text.at - 1] <= 'z')))
        --text.at;
    if (text.at == 0) return Step::unknown;
    const std::string_view token(text.begin + text.at, end - text.at);
    return token == "true" || token == "false" || token == "null" || is_number(token)
               ? Step::fits
               : Step::faulty;
}

// The members of the top-level object backwards from its closing brace, as far as the bytes go.
Step members_back(Backward& text) {
    bool first = true;  // the member next to the closing brace, or an empty object
    for (;;) {
        if (!text.skip_whitespace()) return Step::unknown;
        if (first && text.begin[text.at - 1] == '{') return Step::unknown;
        first = false;
        if (const Step value = value_back(text); value != Step::fits) return value;
        if (!text.skip_whitespace()) return Step::unknown;
        if (text.begin[--text.at] != ':') return Step::faulty;
        if (!text.skip_whitespace()) return Step::unknown;
        if (text.begin[text.at - 1] != '"') return Step::faulty;
        if (const Step key = string_back(text); key != Step::fits) return key;
        if (!text.skip_whitespace()) return Step::unknown;
        const char before = text.begin[--text.at];
        if (before == '{') return Step::unknown;  // the object's first member
        if (before != ',') return Step::faulty;
    }
}

}  // namespace

bool ends_unlike_an_object(StreamReader& reader) {
    const auto size = static_cast<std::uint64_t>(reader.opened.st_size);
    const std::size_t reach =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, faulty_ending_reach));
    char last[faulty_ending_reach];
    const std::optional<std::size_t> got = read_into(reader, size - reach, last, reach);
    if (!got || *got != reach) return false;
    Backward text{last, reach};
    if (!text.skip_whitespace()) return false;
    if (last[--text.at] != '}') return true;
    return members_back(text) == Step::faulty;
}

void prove_sound_prefix(VectorLevel level, StreamReader& reader) {
    reader.lines.counting = true;
    reader.lines.level = level;
    PassWatch watch;
    MemberScratch scratch;
    // No reference, but one in padded memory, which the kernels load whole.
    PaddedText none;
    none.assign(std::string_view{});
    static_cast<void>(scan_members(level, reader, ScanReference{none.view(), true}, watch,
                                   IgnoreMembers{}, scratch));
    reader.lines.counting = false;
}

}  // namespace kinview
