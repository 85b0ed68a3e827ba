// Ranking: the best `top_n` pictures for one reference hash.
//
// Contract: the result is exactly the first `top_n` records of the list of every
// string-valued picture sorted by match_sum, highest first, ties in ascending byte-wise
// ord ID order (what a stable sort of the ord-ID-ordered list gives). It is found with a
// bounded selection, not by sorting every record. A `top_n` beyond the number of records
// keeps them all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "get_matches/match_list_json.hpp"
#include "get_matches/picture_database.hpp"

namespace kinview {

// `all_ascii`: every hash is known to be ASCII, so scoring may compare bytes directly.
std::vector<MatchItem> select_top_matches(std::span<const Picture> pictures,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool all_ascii);

}  // namespace kinview
