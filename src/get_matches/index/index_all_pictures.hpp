// The whole-database index: every picture ranked against every picture.
//
// index_all_pictures appends to `result_file` one line per picture of the database at
// `path_to_json`: the ord ID, " - ", and the match list JSON of its 20 best matches written as
// a quoted literal, then a line feed. Failures throw a Failure; lines written before a
// failure stay in the file.
//
// A shard runs only part of the index groups, so that separate processes can share a run: the
// result files of shards 1 to N of one database, appended one after the other in that order,
// are byte for byte the result file of the whole run. Every shard reads and checks the whole
// database as the whole run does, so a database the run refuses fails in every shard alike,
// before the result file is opened.
#pragma once

#include <cstdint>
#include <string>

#include "get_matches/index/progress.hpp"

namespace kinview {

// The `number`-th (from 1) of `count` contiguous, nearly equal runs of the index groups in
// processing order. 1 of 1 is the whole run.
struct IndexShard {
    std::uint64_t number = 1;
    std::uint64_t count = 1;
};

// The groups of a shard of a run of `group_count` groups: [first, end). The first
// group_count % count shards hold one group more than the others; with more shards than
// groups, the shards past the last group hold none. Needs 1 <= number <= count.
struct IndexGroupRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};
IndexGroupRange groups_of_shard(std::uint64_t group_count, IndexShard shard);

void index_all_pictures(std::string path_to_json, std::string result_file);

// The same run, reporting to `progress` after each group's lines.
void index_all_pictures(std::string path_to_json, std::string result_file,
                        const IndexProgress& progress);

// Only the lines of `shard`; `progress` counts the shard's own pictures. A shard outside
// 1 <= number <= count stops with "Invalid index shard" before anything is read.
void index_all_pictures(std::string path_to_json, std::string result_file, IndexShard shard,
                        const IndexProgress& progress);

}  // namespace kinview
