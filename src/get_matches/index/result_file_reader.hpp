// Reading a result file back: one line at a time, each as its ord ID and its match records.
//
// Contract: a line is what result_line.hpp writes, without its line feed: the ord ID, " - "
// and a JSON string whose text is a match list (a JSON array of objects that each hold a
// string "ord_id" and an unsigned integer "match_sum", in any order and with any JSON
// whitespace). The ord ID is what comes before the last ` - "`, so that the quoted part alone
// decides where the list begins. The last line may lack its line feed.
//
// Failures: "Unable to open the result file" and "Unable to read the result file" with the
// system error; a line that is none of the above or not UTF-8, "Unable to parse the result
// file" with
// "<what> at line <L> column <C>", its place carried as numbers too. A fault inside the quoted
// text's list is placed at the list's opening quote and says so ("match list: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "get_matches/common/system_calls.hpp"
#include "get_matches/database/match_list_json.hpp"

namespace kinview {

struct ResultLine {
    std::string ord_id;
    std::vector<MatchItem> matches;  // as the line lists them
};

struct ResultFileReader {
    FileDescriptor descriptor;
    std::string buffer;  // read but not yet taken, from `taken` on
    std::size_t taken = 0;
    std::uint64_t line_number = 0;  // of the last line taken
    bool at_end = false;
};

void open_result_file_to_read(ResultFileReader& reader, const std::string& path);

// The next line, or nothing after the last one.
std::optional<ResultLine> read_next_result_line(ResultFileReader& reader);

// One line, without its line feed; `line_number` places its faults.
ResultLine parse_result_line(std::string_view line, std::uint64_t line_number);

}  // namespace kinview
