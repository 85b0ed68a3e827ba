// Where and why the JSON reader rejected its input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kinview {

struct JsonError {
    std::string_view description;  // one of the reader's fixed descriptions
    std::uint64_t line = 1;        // from 1; only line feeds end a line
    std::uint64_t column = 0;      // bytes from 1; at an early end, the length of the last line
};

// "<description> at line <L> column <C>"
std::string describe_json_error(const JsonError& error);

}  // namespace kinview
