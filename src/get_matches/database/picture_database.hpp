// The picture database: a JSON object mapping ord ID to hash string.
//
// Contract of load_picture_database: open the file read-only, read it whole, check that it is
// UTF-8, parse it as exactly one JSON value. Failures throw "Unable to open the file",
// "Unable to read the file content" or "Unable to parse JSON" with their details.
//
// The loaded database keeps the file text and refers into it: ord IDs and hashes are views,
// with escapes already decoded (in place, which never makes a string longer). A repeated
// ord ID yields one picture holding the value of its last occurrence. The pictures are not
// sorted; whoever needs byte-wise ord ID order sorts (a query only needs it to break ties).
//
// load_picture_occurrences is the same load without resolving repeated names: every member
// of the top-level object, in file order, with a fingerprint of each ord ID beside it. A
// single query uses it to resolve repeats only among the few pictures that reach its result
// (repeated_ord_ids.hpp holds everything about repeats).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/common/file_reading.hpp"

namespace kinview {

struct Picture {
    std::string_view ord_id;
    std::string_view hash;  // hash.data() is null when the value is not a JSON string
};

inline bool has_string_hash(const Picture& picture) {
    return picture.hash.data() != nullptr;
}

using PictureList = std::vector<Picture, LargeAllocator<Picture>>;

using OrdIdFingerprints = std::vector<std::uint32_t, LargeAllocator<std::uint32_t>>;

struct PictureDatabase {
    TextBuffer text;
    bool is_object = false;  // false: the top-level value is not an object, so no pictures
    bool is_ascii = false;   // the whole file is ASCII, so every ord ID and hash is too
    PictureList pictures;    // one per distinct ord ID, in no particular order
    // One per picture while repeats are unresolved, read only by repeated_ord_ids.
    OrdIdFingerprints ord_id_fingerprints;
};

PictureDatabase load_picture_database(const std::string& path);
PictureDatabase load_picture_occurrences(const std::string& path);

// The same from text in memory.
PictureDatabase read_picture_database(TextBuffer text);
PictureDatabase read_picture_occurrences(TextBuffer text);

}  // namespace kinview
