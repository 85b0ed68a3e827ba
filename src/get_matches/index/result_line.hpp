// One line of the result file.
//
// Contract: the picture's ord ID as the database holds it, " - ", the match list JSON of its
// kept matches as a quoted literal (a double quote, the JSON text with a backslash put before
// each double quote and each backslash, a double quote), and a line feed.
//
// Nothing is prepared per candidate: a shard names only the few candidates its own lines
// reach. When every ord ID is a decimal number (which the processing order checks in a
// database of two or more entries) a record is its ord ID between two fixed texts; any other
// ord ID is escaped on the way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "get_matches/database/picture_database.hpp"
#include "get_matches/index/processing_order.hpp"

namespace kinview {

// Appends the line to `out`; match k is `candidates[matches[k]]` with `match_sums[k]`.
// `decimal_ord_ids`: every ord ID is '+' and digits, so none needs an escape.
void append_result_line(std::string& out, std::string_view ord_id,
                        std::span<const Picture> candidates, bool decimal_ord_ids,
                        std::span<const std::uint32_t> matches,
                        std::span<const std::uint64_t> match_sums);

// The same with candidate c named `names.name(candidates[c])`.
void append_result_line(std::string& out, std::string_view ord_id, const NameTable& names,
                        std::span<const std::uint32_t> candidates, bool decimal_ord_ids,
                        std::span<const std::uint32_t> matches,
                        std::span<const std::uint64_t> match_sums);

}  // namespace kinview
