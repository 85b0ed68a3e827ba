// One pass over a database file: every member of the top-level object, handed to a sink as
// it passes. This is the one way the core reads a database front to back.
//
// Contract: scan_members reads the file from its first byte through the reader's window and
// hands each member, in file order, to the sink: its name (with the name's fingerprint) and
// its value (MemberValue: whether it is a string, the match_sum of that string against the
// pass's reference, and its text). The common shape (`"name":"hash"`, ASCII, nothing escaped,
// whitespace allowed between the tokens) is read and scored inline with the kernels of the vector
// level; hashes in other scripts or with escapes are scored from their code point keys
// (database/text_member.hpp); every other member goes to parse_member. The pass is
// `complete` only when the whole file is one valid JSON object in valid UTF-8; `not_object`
// when the top-level value is something else (no verdict on the rest); `fault` on anything
// wrong, including a read error, and then the sink has seen only a prefix of the members.
//
// The pass also watches for one name (PassWatch), remembering its last occurrence with its
// decoded hash, whether or not the sink takes members.
//
// A sink is a small record of the caller's, resolved at compile time: the pass is a template
// on it (member_pass_body.hpp), instantiated once by the caller, so that handing a member
// costs no call. It is copied into the pass, so it holds pointers to the caller's state.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_parser.hpp"
#include "get_matches/database/stream_reader.hpp"

namespace kinview {

// The reference hash, in padded memory.
struct ScanReference {
    std::string_view text;
    bool ascii = true;
};

// A member's value as the pass hands it over: whether it is a string, its match_sum against
// the pass's reference (0 for anything else), and a string's text, valid only during the call:
// decoded, or with `raw` the bytes between its quotes as the file writes them (escapes and
// all, well-formed UTF-8), for a hash that the pass scored from its code point keys.
struct MemberValue {
    bool is_string = false;
    std::uint64_t match_sum = 0;
    std::string_view hash;
    bool raw = false;
};

// What the pass does with each member. `takes_members` is asked once per walk: when false,
// members are not handed over (nor their fingerprints taken). `take` gets the name (in
// padded memory, valid only during the call), its name_fingerprint and its value.
template <class Sink>
concept MemberSink = std::copyable<Sink> &&
    requires(Sink sink, const Sink& held, std::string_view name, std::uint32_t fingerprint,
             const MemberValue& value) {
    { held.takes_members() } -> std::same_as<bool>;
    sink.take(name, fingerprint, value);
};

// A sink for a pass that only watches for a name.
struct IgnoreMembers {
    bool takes_members() const { return false; }
    void take(std::string_view, std::uint32_t, const MemberValue&) {}
};

// A member of the watched name that the caller read already: from the name's opening quote at
// file offset `at` to just past its string value at `end`, the value being `expected`. The
// caller vouches that those bytes are that name and that string as the grammar reads them, in
// valid UTF-8; the pass's check that the file did not change holds them to the version it
// reads. A pass that meets a member at `at` takes it with `match_sum` and reads on at `end`,
// so that a long value is not read twice.
struct KnownMember {
    std::uint64_t at = 0;
    std::uint64_t end = 0;
    std::uint64_t match_sum = 0;
};

// The name a pass watches for, and its last occurrence. A found hash equal to `expected` (the
// reference the caller guessed) is not copied: `found_expected` says so, found_hash is empty.
struct PassWatch {
    std::optional<std::string_view> watched;
    std::optional<std::string_view> expected;
    std::optional<KnownMember> known;  // with `watched` and `expected`
    bool found = false;
    std::uint64_t found_offset = 0;  // of the name's opening quote
    bool found_string = false;
    bool found_expected = false;
    std::string found_hash;
};

inline void keep_found_hash(PassWatch& watch, std::string_view hash) {
    watch.found_expected = watch.expected && hash == *watch.expected;
    if (watch.found_expected) {
        std::string().swap(watch.found_hash);
    } else {
        watch.found_hash.assign(hash);
    }
}

enum class PassOutcome { complete, not_object, fault };

// Starts at the file's first byte (the reader is rewound). Defined in member_pass_body.hpp,
// instantiated for IgnoreMembers in member_pass.cpp.
template <MemberSink Sink>
PassOutcome scan_members(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                         PassWatch& watch, Sink sink, MemberScratch& scratch);

extern template PassOutcome scan_members<IgnoreMembers>(VectorLevel, StreamReader&,
                                                        const ScanReference&, PassWatch&,
                                                        IgnoreMembers, MemberScratch&);

}  // namespace kinview
