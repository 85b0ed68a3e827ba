// One pass over a database file: every member of the top-level object, scored as it passes.
//
// Contract: scan_members reads the file from its first byte through the reader's window and
// hands each member, in file order, to the sink: its decoded name, the file offset of the
// name's opening quote, whether the value is a string, the match_sum of that string against
// the reference, and the decoded string. The common shape (`"name":"hash"`, ASCII, nothing
// escaped, whitespace allowed between the tokens) is read and scored inline with the kernels
// of the vector level; every other member goes to parse_member. The pass is `complete` only
// when the whole file is one valid JSON object in valid UTF-8; `not_object` when the
// top-level value is something else (no verdict on the rest); `fault` on anything wrong,
// including a read error, and then the sink has seen only a prefix of the members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/query/bounded_ranking.hpp"
#include "get_matches/query/member_parser.hpp"
#include "get_matches/query/stream_reader.hpp"

namespace kinview {

// The reference hash, in padded memory.
struct ScanReference {
    std::string_view text;
    bool ascii = true;
};

// What a pass does with each member: offers it to a ranking (if any) and watches for one
// name, remembering its last occurrence.
struct MemberSink {
    BoundedRanking* ranking = nullptr;
    std::optional<std::string_view> watched;
    bool found = false;
    std::uint64_t found_offset = 0;
    bool found_string = false;
    std::string found_hash;
};

enum class PassOutcome { complete, not_object, fault };

// Starts at the file's first byte (the reader is rewound).
PassOutcome scan_members(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                         MemberSink& sink, MemberScratch& scratch);

}  // namespace kinview
