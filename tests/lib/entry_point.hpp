// How a test program reaches get_matches_c: linked in, or looked up in a loaded library.
// Each test program is built with exactly one of linked_entry_point.cpp and
// loaded_entry_point.cpp, so the same cases run against both bindings.
#pragma once

namespace kinview_test {

using GetMatchesC = char* (*)(const char* path_to_json, const char* ord_id, const char* file_hash,
                              int top_n);

GetMatchesC entry_point();

}  // namespace kinview_test
