// The match list JSON of a ranked order, written straight into one buffer of its exact size.
//
// Contract: the same bytes as encode_match_list over the order's records
// (database/match_list_json.hpp). A name held whole by its key that needs no escapes is
// written from the key; any other is asked of `name_of(index)`.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "get_matches/database/match_list_json.hpp"
#include "get_matches/query/score_buckets.hpp"

namespace kinview {

template <class NameOf>
std::string encode_ranked_order(const RankedOrder& ranked, NameOf name_of) {
    if (ranked.order.empty()) return "[]";
    constexpr std::size_t opening = match_record_opening.size();
    auto from_key = [](const NameKey& key) {
        return key.size <= whole_key_name && word_needs_no_escape(key.key, key.size);
    };
    // Every record ends with a comma; the last one's becomes the closing bracket.
    std::size_t size = 1;
    std::size_t begin = 0;
    for (const ScoreRun& run : ranked.runs) {
        size += (run.end - begin) * (opening + match_record_tail(run.match_sum).size);
        for (std::size_t i = begin; i < run.end; ++i) {
            const NameKey& key = ranked.order[i];
            size += from_key(key) ? key.size : escaped_size(name_of(key.index));
        }
        begin = run.end;
    }
    // Room for the whole-size copies below to reach past the last record.
    constexpr std::size_t slack = sizeof(MatchRecordTail::bytes) + 16;
    std::string out = zeroed_text(size + slack);
    char* end = out.data();
    *end++ = '[';
    begin = 0;
    for (const ScoreRun& run : ranked.runs) {
        const MatchRecordTail tail = match_record_tail(run.match_sum);
        for (std::size_t i = begin; i < run.end; ++i) {
            const NameKey& key = ranked.order[i];
            std::memcpy(end, match_record_opening.data(), opening);
            end += opening;
            if (from_key(key)) {
                unsigned char bytes[8];
                for (int k = 0; k < 8; ++k)
                    bytes[k] = static_cast<unsigned char>(key.key >> (56 - 8 * k));
                std::memcpy(end, bytes, 8);
                end += key.size;
            } else {
                end = write_escaped(end, name_of(key.index));
            }
            std::memcpy(end, tail.bytes, sizeof tail.bytes);
            end += tail.size;
        }
        begin = run.end;
    }
    end[-1] = ']';
    out.resize(size);
    return out;
}

}  // namespace kinview
