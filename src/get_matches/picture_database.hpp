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
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "get_matches/file_reading.hpp"

namespace kinview {

struct Picture {
    std::string_view ord_id;
    std::string_view hash;  // hash.data() is null when the value is not a JSON string
};

inline bool has_string_hash(const Picture& picture) {
    return picture.hash.data() != nullptr;
}

using PictureList = std::vector<Picture, LargeAllocator<Picture>>;

struct PictureDatabase {
    TextBuffer text;
    bool is_object = false;  // false: the top-level value is not an object, so no pictures
    bool is_ascii = false;   // the whole file is ASCII, so every ord ID and hash is too
    PictureList pictures;    // one per distinct ord ID, in no particular order
};

PictureDatabase load_picture_database(const std::string& path);

// The same from text already in memory (after the UTF-8 check, before parsing).
PictureDatabase read_picture_database(TextBuffer text);

}  // namespace kinview
