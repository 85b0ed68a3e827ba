#include "get_matches/get_matches.hpp"

#include <algorithm>

#include "get_matches/failure.hpp"
#include "get_matches/picture_database.hpp"
#include "get_matches/top_matches.hpp"

namespace kinview {

namespace {

// The occurrence that holds a name's value: the last one in the file.
const Picture* find_last_occurrence(const PictureDatabase& database, std::string_view ord_id) {
    // The hash wants padded memory; the ord ID comes from outside.
    const TextBuffer padded = make_text_buffer(ord_id);
    const std::uint32_t hash = name_hash(padded.view());
    for (std::size_t i = database.pictures.size(); i-- > 0;) {
        if (database.name_hashes[i] == hash && database.pictures[i].ord_id == ord_id) {
            return &database.pictures[i];
        }
    }
    return nullptr;
}

}  // namespace

std::string get_matches(std::string path_to_json, std::optional<std::string> ord_id,
                        std::optional<std::string> file_hash, std::uint64_t top_n) {
    // The database comes first: an unreadable one is reported whatever the other inputs are.
    // Repeated names stay unresolved: the ranking resolves them among its few winners.
    PictureDatabase database = load_picture_occurrences(path_to_json);

    std::string reference;
    if (ord_id) {
        // file_hash is never a fallback for an ord ID the database lacks.
        const Picture* found = find_last_occurrence(database, *ord_id);
        if (found == nullptr) return "[]";
        if (!has_string_hash(*found)) fail("Hash is not string");
        reference = std::string(found->hash);
    } else if (file_hash) {
        reference = std::move(*file_hash);
    } else {
        fail("No ord ID or file hash provided");
    }

    const std::vector<MatchItem> matches = select_top_matches(database, reference, top_n);
    return encode_match_list(matches);
}

}  // namespace kinview
