// One line of the result file.
//
// Contract: the picture's ord ID as the database holds it, " - ", the match list JSON of its
// kept matches as a quoted literal (a double quote, the JSON text with a backslash put before
// each double quote and each backslash, a double quote), and a line feed.
//
// Each candidate's record, up to its count, is encoded and escaped once per run (the same
// ord IDs appear in thousands of lines); a line then only copies those texts and writes the
// counts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/database/picture_database.hpp"

namespace kinview {

struct EscapedRecordStarts {
    std::string text;               // every start, back to back
    std::vector<std::size_t> ends;  // where each candidate's start ends in `text`
};

// For each picture, the record {"ord_id":<its ord ID>,"match_sum": as the match list JSON
// encoder writes it, with the quoted literal's backslashes added.
EscapedRecordStarts escape_record_starts(std::span<const Picture> candidates);

// Asks the processor to fetch these candidates' starts: they lie scattered over the whole
// table, so fetching a group's worth ahead overlaps the cache misses.
void prefetch_record_starts(const EscapedRecordStarts& starts,
                            std::span<const std::uint32_t> candidates);

// Appends the line to `out`; match k is candidate `candidates[k]` with `match_sums[k]`.
void append_result_line(std::string& out, std::string_view ord_id,
                        const EscapedRecordStarts& starts,
                        std::span<const std::uint32_t> candidates,
                        std::span<const std::uint64_t> match_sums);

}  // namespace kinview
