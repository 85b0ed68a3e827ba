// Match records and their one JSON form.
//
// Contract: the match list JSON is "[" + records joined by "," + "]", with no whitespace at
// all; each record is {"ord_id":<string>,"match_sum":<decimal>}. Inside strings only '"',
// '\\' and U+0000..U+001F are escaped (\b \t \n \f \r by name, the rest as \u00xx with
// lowercase hex); everything else, '/' and U+007F included, is written as its own bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kinview {

struct MatchItem {
    std::string ord_id;
    std::uint64_t match_sum = 0;
};

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// Appends one {"ord_id":…,"match_sum":…} record.
void append_match_record(std::string& out, std::string_view ord_id, std::uint64_t match_sum);

std::string encode_match_list(std::span<const MatchItem> matches);

}  // namespace kinview
