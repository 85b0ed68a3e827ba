/*
 * Turns JSON text into a tree of values, writes such a tree back as compact text, compares trees
 * and looks up members by name. Parsing lets the reader drive a builder, which hands each finished
 * value to the innermost open container, or keeps it as the result when none is open. Closing an
 * object sorts its members and drops repeated names; both equality and the binary search for a
 * member rely on that order.
 */
#include "get_matches/database/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "get_matches/common/file_reading.hpp"
#include "get_matches/database/match_list_json.hpp"

namespace kinview {

namespace {

// Builds the tree from the reader's events; containers under construction sit on a stack
// of their own, so the depth of the input never reaches the call stack.
struct TreeBuilder {
    std::vector<JsonValue> open;    // containers being filled, innermost last
    std::vector<std::string> keys;  // the pending member name of each open object
    JsonValue result;

    // Inside an object the pending name is moved out with the value, so a key event has to come
    // before each member's value.
    void add(JsonValue value) {
        if (open.empty()) {
            result = std::move(value);
        } else if (open.back().kind == JsonKind::array) {
            open.back().items.push_back(std::move(value));
        } else {
            open.back().members.push_back({std::move(keys.back()), std::move(value)});
        }
    }
    // Only objects push a name, arrays do not, so keys.back() belongs to the innermost open object
    // even while arrays are open inside it.
    void begin_object() {
        open.push_back(JsonValue{JsonKind::object, {}, {}, {}, {}, {}});
        keys.emplace_back();
    }
    void end_object() {
        JsonValue object = std::move(open.back());
        // Both stacks are popped before add runs, so that the finished object goes to its parent,
        // under the parent's pending name rather than its own.
        open.pop_back();
        keys.pop_back();
        auto& members = object.members;
        // The sort has to be stable: equal names then stay in input order, and the last of a run
        // is the one read last.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        // Keep the last of each run of equal names.
        std::size_t kept = 0;
        // With a:1, a:2, b:3 the first a is skipped, a:2 moves to slot 0, b:3 to slot 1, and the
        // resize leaves two members. The test of kept against i avoids moving a member onto
        // itself.
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
            if (kept != i) members[kept] = std::move(members[i]);
            ++kept;
        }
        members.resize(kept);
        add(std::move(object));
    }
    void begin_array() { open.push_back(JsonValue{JsonKind::array, {}, {}, {}, {}, {}}); }
    void end_array() {
        JsonValue array = std::move(open.back());
        open.pop_back();
        add(std::move(array));
    }
    // The name is copied because the tree outlives the text buffer being read; string_value copies
    // for the same reason.
    void key(std::string_view name) { keys.back() = std::string(name); }
    void string_value(std::string_view text) {
        JsonValue value;
        value.kind = JsonKind::string;
        value.string = std::string(text);
        add(std::move(value));
    }
    void number(const JsonNumber& number) {
        JsonValue value;
        value.kind = JsonKind::number;
        value.number = number;
        add(std::move(value));
    }
    void boolean(bool flag) {
        JsonValue value;
        value.kind = JsonKind::boolean;
        value.boolean = flag;
        add(std::move(value));
    }
    void null() { add(JsonValue{}); }
};

void append_number(std::string& out, const JsonNumber& number) {
    // Enough for each form: a 64-bit integer takes at most 20 characters, the shortest form of a
    // double at most 24.
    char buffer[32];
    std::to_chars_result written{};
    switch (number.form) {
        case JsonNumber::Form::unsigned_integer:
            written = std::to_chars(buffer, buffer + sizeof buffer, number.unsigned_value);
            break;
        case JsonNumber::Form::signed_integer:
            written = std::to_chars(buffer, buffer + sizeof buffer, number.signed_value);
            break;
        case JsonNumber::Form::floating:
            // Shortest form that reads back to the same double; integral doubles get ".0"
            // so that they read back as doubles too.
            written = std::to_chars(buffer, buffer + sizeof buffer, number.floating_value);
            out.append(buffer, written.ptr);
            // 3.0 is printed as "3" and becomes "3.0", while 1e+30 already has an exponent and
            // stays as it is.
            if (std::string_view(buffer, written.ptr - buffer).find_first_of(".e") ==
                std::string_view::npos) {
                out += ".0";
            }
            return;
    }
    out.append(buffer, written.ptr);
}

// Calls itself once per nesting level and writes members in stored order, which is name order for
// a parsed tree.
void append_value(std::string& out, const JsonValue& value) {
    switch (value.kind) {
        case JsonKind::null:
            out += "null";
            return;
        case JsonKind::boolean:
            out += value.boolean ? "true" : "false";
            return;
        case JsonKind::number:
            append_number(out, value.number);
            return;
        case JsonKind::string:
            append_json_string(out, value.string);
            return;
        case JsonKind::array:
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i != 0) out += ',';
                append_value(out, value.items[i]);
            }
            out += ']';
            return;
        case JsonKind::object:
            out += '{';
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i != 0) out += ',';
                append_json_string(out, value.members[i].name);
                out += ':';
                append_value(out, value.members[i].value);
            }
            out += '}';
            return;
    }
}

// The form is part of the value, so the integer 1 differs from 1.0. The sign bits are compared as
// well because 0.0 == -0.0 holds, though the two are written differently.
bool same_number(const JsonNumber& a, const JsonNumber& b) {
    if (a.form != b.form) return false;
    switch (a.form) {
        case JsonNumber::Form::unsigned_integer:
            return a.unsigned_value == b.unsigned_value;
        case JsonNumber::Form::signed_integer:
            return a.signed_value == b.signed_value;
        case JsonNumber::Form::floating:
            return a.floating_value == b.floating_value &&
                   std::signbit(a.floating_value) == std::signbit(b.floating_value);
    }
    return false;
}

}  // namespace

// Compares just the field that the kind uses. Parsed objects are sorted and free of repeats, so
// {"a":1,"b":2} equals {"b":2,"a":1}, while arrays compare in order.
bool JsonValue::operator==(const JsonValue& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case JsonKind::null:
            return true;
        case JsonKind::boolean:
            return boolean == other.boolean;
        case JsonKind::number:
            return same_number(number, other.number);
        case JsonKind::string:
            return string == other.string;
        case JsonKind::array:
            return items == other.items;
        case JsonKind::object:
            return members == other.members;
    }
    return false;
}

JsonParse parse_json(std::string_view text) {
    TextBuffer buffer = make_text_buffer(text);
    TreeBuilder builder;
    JsonParse parse;
    parse.error = read_json(buffer.bytes.get(), buffer.size, builder);
    // After an error the partly built tree is dropped with the builder, which leaves the value
    // null.
    if (!parse.error) parse.value = std::move(builder.result);
    return parse;
}

std::string write_json(const JsonValue& value) {
    std::string out;
    append_value(out, value);
    return out;
}

const JsonValue* find_member(const JsonValue& object, std::string_view name) {
    if (object.kind != JsonKind::object) return nullptr;
    // Needs members sorted by name, so a tree put together by hand must keep that order too. The
    // search stops at the first name not less than the wanted one, which may be a different name,
    // hence the equality test after it.
    auto found = std::lower_bound(object.members.begin(), object.members.end(), name,
                                  [](const auto& member, std::string_view key) {
                                      return std::string_view(member.name) < key;
                                  });
    if (found == object.members.end() || found->name != name) return nullptr;
    return &found->value;
}

}  // namespace kinview
