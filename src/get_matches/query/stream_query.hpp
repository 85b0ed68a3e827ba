// The single query read in one streaming pass, in a few megabytes whatever the file's size.
//
// Contract: stream_get_matches answers exactly what the path that loads the whole database
// answers (get_matches.hpp), or nothing, and then the caller takes that path. It answers
// nothing whenever that path would report a failure (no reference, a file that cannot be
// opened, is not regular, is not UTF-8 or not valid JSON, a read error, a reference whose
// value is not a string), when the top-level value is not an object, when the file changed
// while it was read. When repeated names overrode more candidates than the ranking's slack
// covers, two more passes rank each name's last value alone (last_values.hpp), in a few bytes
// a picture. A reference given by ord ID is guessed from the file's end and verified in the
// pass; a wrong guess costs a second pass.
//
// With `pieces`, a ranked answer is handed to it as it is encoded (write_ranked_order,
// ranked_list_json.hpp) and the text returned is empty; short answers such as "[]" are still
// returned whole. With `records`, a ranked answer goes there record by record, best first, and
// the text returned is empty, or "[]" when there are none. Nothing goes to `pieces` or
// `records` unless the answer is certain.
//
// With `prefix`, a query that answers nothing leaves there what its passes proved sound of the
// file (SoundPrefix, database_faults.hpp), so that the search for the file's fault starts
// there; its `end` stays 0 when they proved nothing. A file whose last bytes show a fault
// (faulty_ending.hpp) is not ranked: one pass proves the prefix, lines counted, and the query
// answers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/database_faults.hpp"
#include "get_matches/database/member_parser.hpp"

namespace kinview {

// Receives a text piece by piece, in order.
using TextPieces = std::function<void(std::string_view)>;
// Receives ranked records one by one, best first; the name is valid during the call.
using MatchRecords = std::function<void(std::string_view ord_id, std::uint64_t match_sum)>;

std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const std::optional<std::string>& file_hash,
                                              std::uint64_t top_n,
                                              const TextPieces* pieces = nullptr,
                                              const MatchRecords* records = nullptr,
                                              SoundPrefix* prefix = nullptr);

// The same with the file hash (null: none) in padded memory (member_parser.hpp), which the
// query scores against where it lies instead of copying it.
std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const PaddedText* file_hash, std::uint64_t top_n,
                                              const TextPieces* pieces = nullptr,
                                              const MatchRecords* records = nullptr,
                                              SoundPrefix* prefix = nullptr);

}  // namespace kinview
