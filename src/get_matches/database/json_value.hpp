// The general JSON value tree and its compact writer.
//
// Who uses it: the tests and fuzz checks, as the plain model of a whole JSON document that
// the reader's verdicts and the picture database are held against. The deliverables never
// build a tree; they read databases through picture_database.
//
// Contract: parse_json reads one value (the input must be valid UTF-8) with the reader of
// json_reader.hpp. Objects hold unique keys in ascending byte-wise order; a repeated name
// keeps its last value. write_json writes the compact form with the escaping of match lists,
// so reading what it wrote gives the same tree back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "get_matches/database/json_reader.hpp"

namespace kinview {

enum class JsonKind { null, boolean, number, string, array, object };

struct JsonMember;

struct JsonValue {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    JsonNumber number;
    std::string string;
    std::vector<JsonValue> items;     // arrays
    std::vector<JsonMember> members;  // objects, sorted by name

    bool operator==(const JsonValue& other) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;

    bool operator==(const JsonMember& other) const = default;
};

struct JsonParse {
    JsonValue value;
    std::optional<JsonError> error;  // set when the text was rejected; value is then null
};

JsonParse parse_json(std::string_view text);

std::string write_json(const JsonValue& value);

// The member of an object with exactly this name, or null.
const JsonValue* find_member(const JsonValue& object, std::string_view name);

}  // namespace kinview
