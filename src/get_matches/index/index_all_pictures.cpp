// The whole-database index run.
//
// The database is parsed once; every hash is decoded once into the layout the scoring kernels
// read. All limits are checked before the result file is opened, so a database outside them
// creates no file. Groups of 30 pictures, in processing order, are scored against every
// candidate (ascending byte-wise ord ID) and their lines written, group after group. A shard
// does all of this but scores and writes only its own run of groups.
#include "get_matches/index/index_all_pictures.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/large_memory.hpp"
#include "get_matches/database/database_faults.hpp"
#include "get_matches/database/match_list_json.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/index/hash_layout.hpp"
#include "get_matches/index/processing_order.hpp"
#include "get_matches/index/progress.hpp"
#include "get_matches/index/result_file.hpp"
#include "get_matches/index/result_line.hpp"
#include "get_matches/index/scoring.hpp"
#include "get_matches/index/streamed_database.hpp"

namespace kinview {

namespace {

constexpr std::size_t index_group_size = 30;
// Groups scored together in one pass over the candidates: each candidate's hashes are read
// once for all of them, which divides the traffic of the slices, far larger than the caches
// when several runs share them, by as much. Each group's lines are still written whole, in
// order, and kept matches do not depend on which pictures are scored beside them.
constexpr std::size_t groups_per_pass = 16;

// In a database that holds a string value, every entry must hold one; the first offender in
// processing order is the one a group-by-group run would meet first.
bool check_hashes(std::span<const Picture> entries, std::span<const std::uint32_t> order) {
    const bool any_string = std::any_of(entries.begin(), entries.end(), has_string_hash);
    if (!any_string) return false;
    for (std::uint32_t i : order) {
        if (!has_string_hash(entries[i])) {
            std::string quoted;
            append_json_string(quoted, entries[i].ord_id);
            fail("Hash is not string", quoted);
        }
    }
    return true;
}

}  // namespace

IndexGroupRange groups_of_shard(std::uint64_t group_count, IndexShard shard) {
    // Computed from the quotient and the remainder so that no product can overflow, whatever
    // the count of shards.
    const std::uint64_t base = group_count / shard.count;
    const std::uint64_t longer = group_count % shard.count;
    const std::uint64_t before = shard.number - 1;
    const std::uint64_t first = before * base + std::min(before, longer);
    return {first, first + base + (before < longer ? 1 : 0)};
}

namespace {

// Scores the shard's groups and writes their lines; `append_line(lines, entry, top)` writes
// the line of `entry` (an index of the processing order's list).
template <class AppendLine>
void write_groups(ResultFile& file, const IndexHashes& hashes, std::span<const std::uint32_t> order,
                  IndexShard shard, const IndexProgress& progress, AppendLine append_line) {
    const VectorLevel kernel = processor_vector_level();
    std::vector<KeptMatches> tops(index_group_size * groups_per_pass);
    std::string lines;
    const std::size_t group_count = (order.size() + index_group_size - 1) / index_group_size;
    const IndexGroupRange groups = groups_of_shard(group_count, shard);
    const std::size_t shard_start = groups.first * index_group_size;
    const std::size_t shard_end = std::min(groups.end * index_group_size, order.size());
    const std::size_t pass_size = index_group_size * groups_per_pass;
    for (std::size_t pass = shard_start; pass < shard_end; pass += pass_size) {
        const std::size_t pass_end = std::min(pass + pass_size, shard_end);
        score_group(kernel, hashes, order.subspan(pass, pass_end - pass),
                    std::span(tops).first(pass_end - pass));
        for (std::size_t start = pass; start < pass_end; start += index_group_size) {
            const std::size_t end = std::min(start + index_group_size, pass_end);
            lines.clear();
            for (std::size_t p = start; p < end; ++p)
                append_line(lines, order[p], tops[p - pass]);
            // A group's lines go to the system together: they are all complete at this
            // point, and one call instead of thirty leaves the same bytes in the file, a
            // failed write included.
            write_to_result_file(file, lines);
            if (progress.after_group)
                progress.after_group(end - shard_start, shard_end - shard_start);
        }
    }
}

// The run over a database that the member pass read; every value is a string, so every
// entry is a candidate.
void index_streamed(StreamedDatabase& database, const std::string& result_file, IndexShard shard,
                    const IndexProgress& progress) {
    const NameTable names = database.name_table();
    const NameOrder order = order_names(names);
    ResultFile file;
    open_result_file(file, result_file);
    const std::span<const std::uint32_t> candidates(order.candidates.data, order.count);
    IndexHashes hashes;
    if (database.two_byte_symbols) {
        const bool in_order = hashes_can_move(database);
        if (in_order) order_hashes(database, candidates);
        hashes = prepare_coded_index_hashes(
            names.count, database.symbol_count(),
            [&](std::size_t c) {
                return database.one_length ? database.length : database.hash_length(candidates[c]);
            },
            [&](std::size_t c, std::vector<std::uint32_t>& symbols) {
                constexpr std::size_t fetch_ahead = 16;
                if (!in_order && c + fetch_ahead < candidates.size())
                    database.prefetch_hash(candidates[c + fetch_ahead]);
                database.wide_symbols(in_order ? c : candidates[c], symbols);
            },
            index_slice_budget(names.count, 2 * database.hash_start(names.count)));
    } else {
        // Hashes that can move are put in candidate order, in place, and their planes laid out
        // over them: the candidates' hashes are read in order, and held once.
        const bool in_order = hashes_can_move(database);
        if (in_order) order_hashes(database, candidates);
        PackedHashes packed{&database.symbols, database.length, !database.one_byte_symbols,
                            database.byte_of_code};
        std::string text;
        hashes = prepare_ascii_index_hashes(
            names.count, database.present,
            [&](std::size_t c) {
                return database.one_length ? database.length : database.hash_length(candidates[c]);
            },
            [&](std::size_t c) {
                if (in_order) {
                    database.hash_text(c, text);
                    return std::string_view(text);
                }
                // The hashes lie in file order, the candidates in byte-wise order of names:
                // the start of a hash further ahead is fetched first, then the hash.
                constexpr std::size_t fetch_ahead = 16;
                if (!database.one_length && c + 2 * fetch_ahead < candidates.size())
                    __builtin_prefetch(database.hash_starts.data + candidates[c + 2 * fetch_ahead]);
                if (c + fetch_ahead < candidates.size())
                    database.prefetch_hash(candidates[c + fetch_ahead]);
                database.hash_text(candidates[c], text);
                return std::string_view(text);
            },
            index_slice_budget(names.count, database.hash_start(names.count)),
            in_order ? &packed : nullptr);
    }
    database.symbols = {};
    database.hash_starts = {};
    const bool decimal_ord_ids = names.count >= 2;
    write_groups(file, hashes, std::span<const std::uint32_t>(order.order.data, order.count), shard,
                 progress, [&](std::string& lines, std::uint32_t entry, const KeptMatches& top) {
                     append_result_line(lines, names.name(candidates[entry]), names, candidates,
                                        decimal_ord_ids, std::span(top.candidates).first(top.count),
                                        std::span(top.match_sums).first(top.count));
                 });
    close_result_file(file);
}

}  // namespace

void index_all_pictures(std::string path_to_json, std::string result_file, IndexShard shard,
                        const IndexProgress& progress) {
    if (shard.number < 1 || shard.number > shard.count) {
        fail("Invalid index shard",
             std::to_string(shard.number) + "/" + std::to_string(shard.count));
    }
    {
        StreamedDatabase streamed;
        if (read_streamed_database(processor_vector_level(), path_to_json, streamed)) {
            return index_streamed(streamed, result_file, shard, progress);
        }
    }
    // The exact loader answers whatever the pass does not prove. A faulty file is reported
    // from a pass in a fixed buffer, not from loading it whole.
    fail_on_database_fault(processor_vector_level(), path_to_json);
    PictureDatabase database = load_picture_database(path_to_json);
    if (!database.is_object) fail("Unable to parse JSON");

    // Candidates in ascending byte-wise ord ID order: a later candidate never displaces an
    // equal match_sum, which gives the ties their order.
    auto& entries = database.pictures;
    const std::vector<std::uint32_t> order = order_entries(entries);
    const bool any_string = check_hashes(entries, order);

    ResultFile file;
    open_result_file(file, result_file);
    if (any_string) {
        // From here on every entry holds a string, so every entry is a candidate.
        const IndexHashes hashes = prepare_index_hashes(entries);
        // With two or more entries the processing order has read every ord ID as a number.
        const bool decimal_ord_ids = entries.size() >= 2;
        write_groups(file, hashes, order, shard, progress,
                     [&](std::string& lines, std::uint32_t entry, const KeptMatches& top) {
                         append_result_line(lines, entries[entry].ord_id, entries, decimal_ord_ids,
                                            std::span(top.candidates).first(top.count),
                                            std::span(top.match_sums).first(top.count));
                     });
    }
    close_result_file(file);
}

void index_all_pictures(std::string path_to_json, std::string result_file,
                        const IndexProgress& progress) {
    index_all_pictures(std::move(path_to_json), std::move(result_file), IndexShard{}, progress);
}

void index_all_pictures(std::string path_to_json, std::string result_file) {
    index_all_pictures(std::move(path_to_json), std::move(result_file), IndexShard{},
                       IndexProgress{});
}

}  // namespace kinview
