#include "get_matches/query/get_matches.hpp"

#include "get_matches/common/failure.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/database_faults.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"
#include "get_matches/query/ranking.hpp"
#include "get_matches/query/stream_query.hpp"

namespace kinview {

namespace {

// The file hash moved into `padded` when it is the reference (null when it is not: an ord ID's
// hash is the reference, and the file hash is not looked at); the caller's text is released.
const PaddedText* padded_file_hash(const std::optional<std::string>& ord_id,
                                   std::optional<std::string>& file_hash, PaddedText& padded) {
    const bool by_hash = !ord_id && file_hash;
    if (by_hash) padded.assign(*file_hash);
    file_hash.reset();
    return by_hash ? &padded : nullptr;
}

}  // namespace

namespace {

// The caller's file hash as the loading path takes it: its text, and whether padding follows it
// (a PaddedText), which spares the scan a copy.
struct LoaderHash {
    std::optional<std::string_view> text;
    bool padded = false;
};

// The loading path's answer as records; an ord ID the database lacks gives none.
std::vector<MatchItem> exact_match_items(std::string path_to_json,
                                         std::optional<std::string> ord_id, LoaderHash file_hash,
                                         std::uint64_t top_n) {
    // The database comes first: an unreadable one is reported whatever the other inputs are.
    // Repeated names stay unresolved: the ranking resolves them among its few winners.
    PictureDatabase database = load_picture_occurrences(path_to_json);

    std::string found_hash;
    std::string_view reference;
    bool reference_padded = false;
    if (ord_id) {
        // file_hash is never a fallback for an ord ID the database lacks.
        const Picture* found = find_last_occurrence(database, *ord_id);
        if (found == nullptr) return {};
        if (!has_string_hash(*found)) fail("Hash is not string");
        found_hash = std::string(found->hash);
        reference = found_hash;
    } else if (file_hash.text) {
        reference = *file_hash.text;
        reference_padded = file_hash.padded;
    } else {
        fail("No ord ID or file hash provided");
    }
    return select_top_matches(processor_vector_level(), database, reference, top_n,
                              reference_padded);
}

LoaderHash hash_view(const std::optional<std::string>& file_hash) {
    if (!file_hash) return {};
    return {.text = std::string_view(*file_hash)};
}

LoaderHash hash_view(const PaddedText* file_hash) {
    if (file_hash == nullptr) return {};
    return {.text = file_hash->view(), .padded = true};
}

// The stream's answer (text, or given to `pieces` or `records` as stream_get_matches says), or
// else the loading path's records.
struct Answer {
    std::optional<std::string> streamed;
    std::vector<MatchItem> loaded;
};

// Every form of the query takes this one order. A faulty file is reported from a pass in a
// fixed buffer, not from loading it whole, and from where the stream stopped when it proved the
// text before that point sound; only a sound file the stream could not answer is loaded.
template <typename FileHash>
Answer answer_query(std::string path_to_json, std::optional<std::string> ord_id,
                    const FileHash& file_hash, std::uint64_t top_n, const TextPieces* pieces,
                    const MatchRecords* records) {
    SoundPrefix prefix;
    Answer answer;
    answer.streamed = stream_get_matches(processor_vector_level(), path_to_json, ord_id, file_hash,
                                         top_n, pieces, records, &prefix);
    if (answer.streamed) return answer;
    fail_on_database_fault(processor_vector_level(), path_to_json, &prefix);
    answer.loaded =
        exact_match_items(std::move(path_to_json), std::move(ord_id), hash_view(file_hash), top_n);
    return answer;
}

}  // namespace

std::string get_matches(std::string path_to_json, std::optional<std::string> ord_id,
                        std::optional<std::string> file_hash, std::uint64_t top_n) {
    Answer answer = answer_query(std::move(path_to_json), std::move(ord_id), file_hash, top_n,
                                 nullptr, nullptr);
    if (answer.streamed) return std::move(*answer.streamed);
    return encode_match_list(answer.loaded);
}

void get_matches_in_pieces(std::string path_to_json, std::optional<std::string> ord_id,
                           std::optional<std::string> file_hash, std::uint64_t top_n,
                           const TextPieces& pieces) {
    PaddedText padded;
    const PaddedText* hash = padded_file_hash(ord_id, file_hash, padded);
    get_matches_in_pieces(std::move(path_to_json), std::move(ord_id), hash, top_n, pieces);
}

void get_matches_in_pieces(std::string path_to_json, std::optional<std::string> ord_id,
                           const PaddedText* file_hash, std::uint64_t top_n,
                           const TextPieces& pieces) {
    const Answer answer = answer_query(std::move(path_to_json), std::move(ord_id), file_hash, top_n,
                                       &pieces, nullptr);
    if (!answer.streamed) {
        pieces(encode_match_list(answer.loaded));
    } else if (!answer.streamed->empty()) {
        pieces(*answer.streamed);  // empty: already written
    }
}

void get_match_records(std::string path_to_json, std::optional<std::string> ord_id,
                       std::optional<std::string> file_hash, std::uint64_t top_n,
                       const MatchRecords& records) {
    PaddedText padded;
    const PaddedText* hash = padded_file_hash(ord_id, file_hash, padded);
    get_match_records(std::move(path_to_json), std::move(ord_id), hash, top_n, records);
}

void get_match_records(std::string path_to_json, std::optional<std::string> ord_id,
                       const PaddedText* file_hash, std::uint64_t top_n,
                       const MatchRecords& records) {
    const Answer answer = answer_query(std::move(path_to_json), std::move(ord_id), file_hash, top_n,
                                       nullptr, &records);
    // A streamed answer went to `records` already, or was "[]": none.
    for (const MatchItem& match : answer.loaded) {
        records(match.ord_id, match.match_sum);
    }
}

std::string get_matches_exact(std::string path_to_json, std::optional<std::string> ord_id,
                              std::optional<std::string> file_hash, std::uint64_t top_n) {
    return encode_match_list(
        exact_match_items(std::move(path_to_json), std::move(ord_id), hash_view(file_hash), top_n));
}

}  // namespace kinview
