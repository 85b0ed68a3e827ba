#include "get_matches/get_matches.hpp"

#include <algorithm>

#include "get_matches/failure.hpp"
#include "get_matches/picture_database.hpp"
#include "get_matches/top_matches.hpp"

namespace kinview {

std::string get_matches(std::string path_to_json, std::optional<std::string> ord_id,
                        std::optional<std::string> file_hash, std::uint64_t top_n) {
    // The database comes first: an unreadable one is reported whatever the other inputs are.
    const PictureDatabase database = load_picture_database(path_to_json);

    std::string reference;
    if (ord_id) {
        // file_hash is never a fallback for an ord ID the database lacks.
        const auto found =
            std::find_if(database.pictures.begin(), database.pictures.end(),
                         [&](const Picture& picture) { return picture.ord_id == *ord_id; });
        if (found == database.pictures.end()) return "[]";
        if (!has_string_hash(*found)) fail("Hash is not string");
        reference = std::string(found->hash);
    } else if (file_hash) {
        reference = std::move(*file_hash);
    } else {
        fail("No ord ID or file hash provided");
    }

    const std::vector<MatchItem> matches =
        select_top_matches(database.pictures, reference, top_n, database.is_ascii);
    return encode_match_list(matches);
}

}  // namespace kinview
