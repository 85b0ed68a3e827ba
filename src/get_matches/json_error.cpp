/*
 * Builds an error's text in a string of its own, independent of the viewed description.
 */
#include "get_matches/json_error.hpp"

namespace kinview {

std::string describe_json_error(const JsonError& error) {
    std::string out(error.description);
    out += " at line ";
    out += std::to_string(error.line);
    out += " column ";
    out += std::to_string(error.column);
    return out;
}

}  // namespace kinview
