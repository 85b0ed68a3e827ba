// The whole-database index: every picture ranked against every picture.
//
// index_all_pictures appends to `result_file` one line per picture of the database at
// `path_to_json`: the ord ID, " - ", and the match list JSON of its 20 best matches written as
// a quoted literal, then a line feed. Failures throw a Failure; lines written before a
// failure stay in the file.
#pragma once

#include <string>

#include "get_matches/index/progress.hpp"

namespace kinview {

void index_all_pictures(std::string path_to_json, std::string result_file);

// The same run, reporting to `progress` after each group's lines.
void index_all_pictures(std::string path_to_json, std::string result_file,
                        const IndexProgress& progress);

}  // namespace kinview
