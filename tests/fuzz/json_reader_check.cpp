// The JSON reader over any bytes: a clean rejection at a place inside the input, or a tree
// that survives writing and reading back, and the same verdict from the picture database.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "fuzz/reference_model.hpp"
#include "get_matches/common/failure.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/database_faults.hpp"
#include "get_matches/database/json_value.hpp"
#include "get_matches/database/picture_database.hpp"

namespace kinview::fuzz {

namespace {

constexpr std::array<std::string_view, 20> descriptions{
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

bool is_json_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The line and column must name a place of the input: the end for an early end of input,
// otherwise a byte of the given line (or, at column 0, the line feed that ended the line
// before). Some descriptions also say what that byte can be.
void check_error_place(std::string_view input, const JsonError& error) {
    require(std::find(descriptions.begin(), descriptions.end(), error.description) !=
                descriptions.end(),
            "unknown description: " + std::string(error.description));
    const auto line_feeds =
        static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
    require(error.line >= 1 && error.line <= line_feeds + 1, "line outside the input");
    std::size_t line_start = 0;
    for (std::uint64_t line = 1; line < error.line; ++line) {
        line_start = input.find('\n', line_start) + 1;
    }
    const std::size_t line_end = std::min(input.find('\n', line_start), input.size());
    const std::size_t line_length = line_end - line_start;
    require(error.column <= line_length, "column beyond the end of its line");

    if (error.description.starts_with("EOF while parsing")) {
        require(line_end == input.size() && error.column == line_length,
                "an early end of input placed elsewhere than at the end");
        return;
    }
    if (error.column == 0) {
        // The fault is the line feed that ends the line before.
        require(error.line >= 2, "column 0 on the first line for a fault inside the input");
        return;
    }
    const char at = input[line_start + error.column - 1];
    const std::string_view d = error.description;
    if (d == "recursion limit exceeded") {
        require(at == '[' || at == '{', "recursion limit noticed at no container");
    } else if (d == "trailing comma") {
        require(at == ']' || at == '}', "trailing comma noticed at no closing bracket");
    } else if (d == "trailing characters") {
        require(!is_json_whitespace(at), "trailing characters noticed at whitespace");
    } else if (d.starts_with("control character")) {
        require(static_cast<unsigned char>(at) < 0x20, "control character noticed at no control");
    } else if (d == "key must be a string" || d == "expected `:`" || d == "expected value") {
        require(!is_json_whitespace(at), "a syntax fault noticed at whitespace");
    }
}

// Where the model itself places a fault, the reader must place it alike.
void check_exact_place(std::string_view input, const PlainJsonFault& fault,
                       const JsonError& error) {
    const std::string_view before = input.substr(0, fault.offset);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 when there is no line feed
    std::uint64_t line =
        static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    std::uint64_t column = fault.offset - line_start + (fault.offset == input.size() ? 0 : 1);
    if (fault.offset < input.size() && input[fault.offset] == '\n') {
        ++line;  // a line feed that is itself the fault belongs to the next line
        column = 0;
    }
    require(error.description == fault.description && error.line == line && error.column == column,
            "the reader reports " + describe_json_error(error) + " where the model expects " +
                describe_json_error({fault.description, line, column}));
}

// Depth, key order and UTF-8 of a loaded tree.
void check_tree(const JsonValue& value, int depth) {
    switch (value.kind) {
        case JsonKind::string:
            require(check_utf8(value.string).valid, "a decoded string is not UTF-8");
            return;
        case JsonKind::array:
            require(depth <= json_depth_limit, "a tree deeper than the limit loaded");
            for (const JsonValue& item : value.items)
                check_tree(item, depth + 1);
            return;
        case JsonKind::object:
            require(depth <= json_depth_limit, "a tree deeper than the limit loaded");
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                require(check_utf8(value.members[i].name).valid, "a key is not UTF-8");
                require(i == 0 || value.members[i - 1].name < value.members[i].name,
                        "object keys not unique and ascending");
                check_tree(value.members[i].value, depth + 1);
            }
            return;
        default:
            return;
    }
}

// The pictures of the database loader are exactly the members of the top-level object.
void check_pictures(const PictureDatabase& database, const JsonValue& tree) {
    require(database.is_object == (tree.kind == JsonKind::object),
            "the database disagrees on whether the top level is an object");
    if (tree.kind != JsonKind::object) {
        require(database.pictures.empty(), "pictures from a top level that is no object");
        return;
    }
    std::vector<Picture> pictures(database.pictures.begin(), database.pictures.end());
    std::sort(pictures.begin(), pictures.end(),
              [](const Picture& a, const Picture& b) { return a.ord_id < b.ord_id; });
    require(pictures.size() == tree.members.size(),
            "the database holds " + std::to_string(pictures.size()) + " pictures for " +
                std::to_string(tree.members.size()) + " distinct names");
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& [name, value] = tree.members[i];
        require(pictures[i].ord_id == name, "the database's ord IDs differ from the keys");
        // The flag lets scoring compare bytes, so it must never be set for decoded text that
        // is not ASCII (it may stay unset for text that is).
        require(!database.is_ascii || (is_ascii(name) && is_ascii(pictures[i].hash)),
                "the database claims ASCII for text that is not");
        require(has_string_hash(pictures[i]) == (value.kind == JsonKind::string),
                "the database's string values differ from the tree's");
        if (value.kind == JsonKind::string) {
            require(pictures[i].hash == value.string,
                    "ord ID " + name + ": the database did not keep the last value");
        }
    }
}

// The fault finder reports what the loader reports, in pieces that split the input anywhere.
void check_fault_finder(std::string_view input, const std::optional<Failure>& load_failure) {
    const std::string expected = load_failure ? failure_report(*load_failure) : "sound";
    const std::size_t piece = 1 + (input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 80);
    for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2}) {
        if (!processor_runs(level)) continue;
        for (const std::size_t size : {piece, fault_buffer_size}) {
            const std::optional<Failure> found = find_text_fault(level, input, size);
            require((found ? failure_report(*found) : "sound") == expected,
                    std::string("the fault finder (") + vector_level_name(level) + ", pieces of " +
                        std::to_string(size) +
                        ") reports otherwise than the "
                        "loader: " +
                        expected);
        }
    }
}

}  // namespace

void check_json_reader(std::string_view input) {
    const Utf8Check utf8 = check_utf8(input);
    std::optional<PictureDatabase> database;
    std::optional<Failure> load_failure;
    try {
        database = read_picture_database(make_text_buffer(input));
    } catch (const Failure& failure) {
        load_failure = failure;
    }
    check_fault_finder(input, load_failure);
    if (!utf8.valid) {
        require(load_failure && load_failure->message == "Unable to read the file content" &&
                    load_failure->detail == "stream did not contain valid UTF-8 (invalid data)",
                "content that is not UTF-8 was not refused at the read step");
        return;
    }

    const JsonParse parse = parse_json(input);
    // The verdict of a plain acceptor written from the grammar, and the limit it ran into.
    const PlainJsonResult plain = plain_json_verdict(input);
    const JsonVerdict verdict = plain.verdict;
    require(parse.error.has_value() == (verdict != JsonVerdict::accepted),
            parse.error ? "the reader rejects a text the grammar accepts: " +
                              describe_json_error(*parse.error)
                        : std::string("the reader accepts a text the grammar rejects"));
    if (parse.error) {
        const std::string_view description = parse.error->description;
        require((description == "recursion limit exceeded") == (verdict == JsonVerdict::too_deep),
                "the reader and the grammar disagree on the nesting limit: " +
                    std::string(description));
        require(
            (description == "number out of range") == (verdict == JsonVerdict::number_out_of_range),
            "the reader and the grammar disagree on a number's range: " + std::string(description));
        check_error_place(input, *parse.error);
        if (!plain.exact.description.empty()) check_exact_place(input, plain.exact, *parse.error);
        require(load_failure && load_failure->message == "Unable to parse JSON" &&
                    load_failure->detail == describe_json_error(*parse.error),
                "the database loader reports another parse error than the tree reader");
        return;
    }
    require(!load_failure.has_value(), "the database loader refused what the tree reader read");
    check_tree(parse.value, 1);
    check_pictures(*database, parse.value);

    const std::string written = write_json(parse.value);
    require(check_utf8(written).valid, "write_json wrote text that is not UTF-8");
    const JsonParse again = parse_json(written);
    require(!again.error.has_value(), "write_json wrote text that does not read back: " + written);
    require(again.value == parse.value, "the tree read back differs: " + written);
    require(write_json(again.value) == written, "writing the tree read back gives other text");
}

}  // namespace kinview::fuzz
