// The hot loop of a single query over ASCII hashes: score every picture against the
// reference and offer the few that can enter the result to a bounded best-records set.
//
// Contract: the same records as scoring with count_equal_bytes_plain and offering every
// picture. Blocks of 32 bytes (AVX2, the last, partial block masked) or words of 8 bytes
// (portable) are compared at once, so both the reference and the hashes must lie in padded memory
// (a TextBuffer): loads may reach up to 31 bytes past a text's end.
#pragma once

#include <span>
#include <string_view>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/query/ranking.hpp"

namespace kinview {

// Each picture with a string hash, scored against `reference` (padded) with the kernel of
// `level` and offered to `best` when it can enter.
void scan_ascii_pictures(VectorLevel level, std::span<const Picture> pictures,
                         std::string_view reference, BestRecords& best);

}  // namespace kinview
