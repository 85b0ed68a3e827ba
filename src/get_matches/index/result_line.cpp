#include "get_matches/index/result_line.hpp"

#include <charconv>

#include "get_matches/database/match_list_json.hpp"

namespace kinview {

namespace {

void append_escaped(std::string& out, std::string_view json) {
    for (char c : json) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

}  // namespace

EscapedRecordStarts escape_record_starts(std::span<const Picture> candidates) {
    EscapedRecordStarts starts;
    starts.ends.reserve(candidates.size());
    std::string record;
    for (const Picture& candidate : candidates) {
        record.clear();
        append_match_record(record, candidate.ord_id, 0);
        // The record ends in the count 0 and the closing brace.
        record.resize(record.size() - 2);
        append_escaped(starts.text, record);
        starts.ends.push_back(starts.text.size());
    }
    return starts;
}

void prefetch_record_starts(const EscapedRecordStarts& starts,
                            std::span<const std::uint32_t> candidates) {
    for (std::uint32_t c : candidates) {
        __builtin_prefetch(starts.text.data() + (c == 0 ? 0 : starts.ends[c - 1]));
    }
}

void append_result_line(std::string& out, std::string_view ord_id,
                        const EscapedRecordStarts& starts,
                        std::span<const std::uint32_t> candidates,
                        std::span<const std::uint64_t> match_sums) {
    out += ord_id;
    out += " - \"[";
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (k != 0) out += ',';
        const std::uint32_t c = candidates[k];
        const std::size_t begin = c == 0 ? 0 : starts.ends[c - 1];
        out.append(starts.text, begin, starts.ends[c] - begin);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, match_sums[k]).ptr;
        out.append(digits, end);
        out += '}';
    }
    out += "]\"\n";
}

}  // namespace kinview
