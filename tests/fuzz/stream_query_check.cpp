// The streaming query against the path that loads the whole database, on the same file: when
// the streaming path answers, its text is the loading path's text, and the loading path did
// not fail. The layout of the input is that of check_get_matches.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_checks.hpp"
#include "get_matches/common/failure.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/query/get_matches.hpp"
#include "get_matches/query/stream_query.hpp"

namespace kinview::fuzz {

namespace {

std::uint64_t stream_count_from(unsigned char selector) {
    constexpr std::uint64_t extremes[] = {std::numeric_limits<std::uint64_t>::max(), 1000, 0};
    if (selector >= 253) return extremes[selector - 253];
    return selector % 12;
}

// The name the mode byte picks among the literal member names `"…":` of the database: an
// ord ID that is in the file far more often than a guessed one would be.
std::optional<std::string> picked_name(std::string_view database, unsigned char mode) {
    std::size_t seen = 0;
    const std::size_t wanted = mode >> 3;
    std::optional<std::string> last;
    for (std::size_t at = database.find('"'); at != std::string_view::npos;) {
        const std::size_t close = database.find('"', at + 1);
        if (close == std::string_view::npos) break;
        if (close + 1 < database.size() && database[close + 1] == ':') {
            last = std::string(database.substr(at + 1, close - at - 1));
            if (seen++ == wanted) return last;
        }
        at = database.find('"', close + 1);
    }
    return last;
}

}  // namespace

void check_stream_query(std::string_view input) {
    const std::optional<QueryInput> parts = split_query_input(input);
    if (!parts) return;
    const unsigned char mode = parts->mode;
    const std::uint64_t top_n = stream_count_from(parts->count);
    const std::string_view reference_text = parts->reference_text;
    const std::string_view database = parts->database;

    std::optional<std::string> ord_id;
    std::optional<std::string> file_hash;
    if ((mode & 1) != 0) {
        ord_id = std::string(reference_text);
        if ((mode & 4) != 0) {
            if (auto name = picked_name(database, mode); name && check_utf8(*name).valid) {
                ord_id = std::move(name);
            }
        }
    }
    if ((mode & 2) != 0) file_hash = std::string(reference_text);

    const std::string path = database_file(database);
    std::optional<std::string> exact;
    std::string exact_report;
    try {
        exact = get_matches_exact(path, ord_id, file_hash, top_n);
    } catch (const Failure& failure) {
        exact_report = failure_report(failure);
    }
    for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2}) {
        if (!processor_runs(level)) continue;
        const std::optional<std::string> streamed =
            stream_get_matches(level, path, ord_id, file_hash, top_n);
        if (!streamed) continue;
        require(exact.has_value(), "the streaming path answered " + *streamed +
                                       " where the loading path reports " + exact_report);
        require(*streamed == *exact,
                "the streaming path answered " + *streamed + ", the loading path " + *exact);
    }
    // And get_matches, whichever path answers, gives the loading path's outcome.
    try {
        const std::string answer = get_matches(path, ord_id, file_hash, top_n);
        require(exact && answer == *exact, "get_matches answered " + answer);
    } catch (const Failure& failure) {
        require(!exact && failure_report(failure) == exact_report,
                "get_matches reported " + failure_report(failure));
    }
}

}  // namespace kinview::fuzz
