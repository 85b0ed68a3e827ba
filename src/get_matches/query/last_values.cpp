#include "get_matches/query/last_values.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/database/member_pass_body.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"

namespace kinview {

namespace {

using Bits = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

bool bit_at(const Bits& bits, std::size_t at) {
    return ((bits[at >> 6] >> (at & 63)) & 1) != 0;
}
void set_bit(Bits& bits, std::size_t at) {
    bits[at >> 6] |= std::uint64_t{1} << (at & 63);
}

// A string held aside until a later member of its name overrides it.
struct HeldAside {
    std::string name;
    std::uint64_t match_sum;
};
// What a held string costs besides its name: the node, the string, the table's slot.
constexpr std::size_t held_overhead = 96;

struct LastValues {
    // The first pass: every member's fingerprint, in file order.
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>>* recording = nullptr;
    // The second pass.
    std::size_t members = 0;
    Bits occurs_later;   // another member with the same fingerprint follows
    Bits occurs_before;  // another member with the same fingerprint came before
    std::size_t at = 0;
    BoundedRanking* ranking = nullptr;
    std::unordered_multimap<std::uint32_t, HeldAside> held;
    std::size_t held_bytes = 0;
    std::size_t held_room = 0;
    bool failed = false;  // out of room, or more members than the first pass saw

    void drop_overridden(std::string_view name, std::uint32_t fingerprint) {
        const auto [first, last] = held.equal_range(fingerprint);
        for (auto it = first; it != last; ++it) {
            if (it->second.name == name) {
                held_bytes -= it->second.name.size() + held_overhead;
                held.erase(it);
                return;  // a name is held once at most: each member of it drops the one before
            }
        }
    }

    void take(std::string_view name, std::uint32_t fingerprint, bool is_string,
              std::uint64_t match_sum) {
        if (recording != nullptr) {
            recording->push_back(fingerprint);
            return;
        }
        const std::size_t member = at++;
        if (member >= members) [[unlikely]] {
            failed = true;
            return;
        }
        if (bit_at(occurs_before, member)) [[unlikely]] {
            drop_overridden(name, fingerprint);
        }
        if (!bit_at(occurs_later, member)) [[likely]] {
            offer_kept_member(*ranking, name, fingerprint, is_string, match_sum);
            return;
        }
        // The threshold only rises, and with no candidate ever overridden a string below it
        // can never reach the result, wherever it is offered.
        if (!is_string || match_sum < ranking->threshold) return;
        held_bytes += name.size() + held_overhead;
        if (held_bytes > held_room) {
            failed = true;
            return;
        }
        held.emplace(fingerprint, HeldAside{std::string(name), match_sum});
    }
};

struct LastValueSink {
    LastValues* state;

    bool takes_members() const { return true; }
    void take(std::string_view name, std::uint32_t fingerprint, const MemberValue& value) const {
        state->take(name, fingerprint, value.is_string, value.match_sum);
    }
};

bool complete_pass(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                   LastValues& state, MemberScratch& scratch) {
    PassWatch watch;
    return scan_members(level, reader, reference, watch, LastValueSink{&state}, scratch) ==
               PassOutcome::complete &&
           stream_unchanged(reader);
}

// Marks which members share a fingerprint with a later one, and with an earlier one.
void mark_shared_fingerprints(std::span<const std::uint32_t> fingerprints, LastValues& state) {
    const std::size_t members = fingerprints.size();
    state.members = members;
    state.occurs_later.assign(members / 64 + 1, 0);
    state.occurs_before.assign(members / 64 + 1, 0);
    RepeatScratch scratch;
    // Every fingerprint counts as the same name: each member is then marked as overridden by
    // the next one with its fingerprint.
    find_repeats(
        members,
        [&](std::size_t at) {
            return std::uint64_t{fingerprints[at]} << 32 | static_cast<std::uint32_t>(at);
        },
        16, scratch,
        [&](std::uint32_t, std::uint32_t later) {
            set_bit(state.occurs_before, later);
            return true;
        },
        [&](std::uint32_t earlier) { set_bit(state.occurs_later, earlier); });
}

}  // namespace

bool rank_last_values(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                      BoundedRanking& ranking, MemberScratch& scratch) {
    if (ranking.keep == 0) return true;  // a ranking of no pictures holds nothing
    LastValues state;
    {
        std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> fingerprints;
        state.recording = &fingerprints;
        // The first pass only names the members: no reference to score against.
        PaddedText nothing;
        nothing.assign({});
        if (!complete_pass(level, reader, {nothing.view(), true}, state, scratch)) return false;
        // Members are counted in 32 bits by find_repeats.
        if (fingerprints.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
        mark_shared_fingerprints(fingerprints, state);
        state.recording = nullptr;
    }
    state.ranking = &ranking;
    state.held_room = (std::size_t{8} << 20) + 8 * state.members;
    if (!complete_pass(level, reader, reference, state, scratch) || state.failed ||
        state.at != state.members) {
        return false;
    }
    // What no later member overrode: names that only share a fingerprint with later ones.
    std::string padded;
    for (const auto& [fingerprint, aside] : state.held) {
        padded.assign(aside.name);
        padded.append(text_padding, '\0');
        offer_kept_member(ranking, std::string_view(padded.data(), aside.name.size()), fingerprint,
                          true, aside.match_sum);
    }
    return true;
}

}  // namespace kinview
