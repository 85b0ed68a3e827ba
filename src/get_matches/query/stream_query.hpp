// The single query read in one streaming pass, in a few megabytes whatever the file's size.
//
// Contract: stream_get_matches answers exactly what the path that loads the whole database
// answers (get_matches.hpp), or nothing, and then the caller takes that path. It answers
// nothing whenever that path would report a failure (no reference, a file that cannot be
// opened, is not regular, is not UTF-8 or not valid JSON, a read error, a reference whose
// value is not a string), when the top-level value is not an object, when the file changed
// while it was read, and when repeated names overrode more candidates than the ranking's
// slack covers. A reference given by ord ID is guessed from the file's end and verified in
// the pass; a wrong guess costs a second pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "get_matches/common/processor_features.hpp"

namespace kinview {

std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const std::optional<std::string>& file_hash,
                                              std::uint64_t top_n);

}  // namespace kinview
