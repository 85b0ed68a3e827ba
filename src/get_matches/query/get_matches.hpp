// The single top-N query.
//
// get_matches loads the picture database, takes the reference hash from `ord_id` (when given)
// or `file_hash`, scores every string-valued picture with count_matching_positions, ranks by
// match_sum (highest first, ties by ascending byte-wise ord ID) and returns the first `top_n`
// records as match list JSON. A `top_n` beyond the number of records keeps them all. An
// `ord_id` the database lacks gives "[]". Failures throw a Failure.
//
// Two paths give the answer. The streaming one (stream_query.hpp) reads the file once through
// a small buffer and answers most queries; whatever it cannot answer exactly (every failure
// among them) goes to get_matches_exact, which loads the whole database and is the measure
// the streaming path is tested against. Before it loads, a faulty file is reported from one
// pass in a fixed buffer (database/database_faults.hpp), with the report loading would give.
//
// get_matches_in_pieces gives the same text to `pieces` in order instead, so that a large
// result is never held whole; the pieces come only once the answer is certain, so a failure
// leaves none written.
//
// get_match_records gives the same answer as records instead of text, best first: one call of
// `records` per match, with its ord ID (decoded, valid only during the call) and match_sum.
// They too come only once the answer is certain.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/database/member_parser.hpp"

namespace kinview {

std::string get_matches(std::string path_to_json, std::optional<std::string> ord_id,
                        std::optional<std::string> file_hash, std::uint64_t top_n);

using TextPieces = std::function<void(std::string_view)>;

void get_matches_in_pieces(std::string path_to_json, std::optional<std::string> ord_id,
                           std::optional<std::string> file_hash, std::uint64_t top_n,
                           const TextPieces& pieces);

// The same with the file hash (null: none) already in padded memory (member_parser.hpp), where
// the query scores against it: a long hash is held once more by the caller and by nothing else.
void get_matches_in_pieces(std::string path_to_json, std::optional<std::string> ord_id,
                           const PaddedText* file_hash, std::uint64_t top_n,
                           const TextPieces& pieces);

using MatchRecords = std::function<void(std::string_view ord_id, std::uint64_t match_sum)>;

void get_match_records(std::string path_to_json, std::optional<std::string> ord_id,
                       std::optional<std::string> file_hash, std::uint64_t top_n,
                       const MatchRecords& records);

// The same with the file hash (null: none) already in padded memory, as above.
void get_match_records(std::string path_to_json, std::optional<std::string> ord_id,
                       const PaddedText* file_hash, std::uint64_t top_n,
                       const MatchRecords& records);

std::string get_matches_exact(std::string path_to_json, std::optional<std::string> ord_id,
                              std::optional<std::string> file_hash, std::uint64_t top_n);

}  // namespace kinview
