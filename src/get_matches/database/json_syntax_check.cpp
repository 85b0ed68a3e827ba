#include "get_matches/database/json_syntax_check.hpp"

namespace kinview {

namespace json_syntax_detail {

JsonError error_at(const JsonSyntaxCheck& check, std::uint64_t at, char byte,
                   std::string_view description) {
    if (byte == '\n') return JsonError{description, check.line + 1, 0};
    return JsonError{description, check.line, at - check.line_start + 1};
}

bool end_number(JsonSyntaxCheck& check, std::uint64_t last) {
    const std::string& text = check.number_text;
    JsonNumber number;
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    if (json_detail::convert_number(text.data(), text.data() + text.size(), integral, number)) {
        return true;
    }
    check.error = error_at(check, last, text.back(), "number out of range");
    return false;
}

}  // namespace json_syntax_detail

void feed_json_syntax(VectorLevel level, JsonSyntaxCheck& check, const char* data,
                      std::size_t size) {
    if (level >= VectorLevel::avx2) {
        json_syntax_detail::feed_avx2(check, data, size);
    } else {
        json_syntax_detail::feed_portable(check, data, size);
    }
}

void finish_json_syntax(JsonSyntaxCheck& check) {
    using State = JsonSyntaxCheck::State;
    auto at_end = [&](std::string_view description) {
        check.error = JsonError{description, check.line, check.offset - check.line_start};
        check.state = State::failed;
    };
    switch (check.state) {
        case State::failed:
        case State::unknown:
            return;
        case State::value:
        case State::array_comma:
        case State::object_comma:
        case State::literal:
            return at_end("EOF while parsing a value");
        case State::object_first:
        case State::after_key:
            return at_end("EOF while parsing an object");
        case State::array_first:
            return at_end("EOF while parsing a list");
        case State::string:
            if (check.escape == JsonSyntaxCheck::Escape::hex ||
                check.escape == JsonSyntaxCheck::Escape::low_hex) {
                // The reader leaves a short escape's digits unread, line feeds and all.
                for (std::uint8_t i = 0; i < check.hex_count; ++i) {
                    if (check.hex[i] == '\n') {
                        ++check.line;
                        check.line_start = check.offset - check.hex_count + i + 1;
                    }
                }
            }
            return at_end("EOF while parsing a string");
        case State::number:
            switch (check.number_step) {
                case JsonSyntaxCheck::NumberStep::after_minus:
                case JsonSyntaxCheck::NumberStep::after_point:
                case JsonSyntaxCheck::NumberStep::after_e:
                case JsonSyntaxCheck::NumberStep::after_sign:
                    return at_end("EOF while parsing a value");
                default:
                    break;
            }
            if (!json_syntax_detail::end_number(check, check.offset - 1)) {
                check.state = State::failed;
                return;
            }
            check.state = State::after_value;
            [[fallthrough]];
        case State::after_value:
            if (check.depth == 0) return;
            return at_end((check.containers[(check.depth - 1) >> 6] >> ((check.depth - 1) & 63)) & 1
                              ? "EOF while parsing an object"
                              : "EOF while parsing a list");
    }
}

}  // namespace kinview
