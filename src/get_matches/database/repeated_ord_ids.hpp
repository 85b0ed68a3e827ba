// Repeated ord IDs: a name that occurs more than once in the database object is one picture,
// holding the value of its last occurrence.
//
// A database loaded with its repeats unresolved (load_picture_occurrences) carries one
// fingerprint per occurrence (common/name_fingerprint.hpp). Equal names have equal
// fingerprints, so repeats are looked for only where fingerprints agree. Everything that
// reads the fingerprints is here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/database/picture_database.hpp"

namespace kinview {

// Room that find_repeats reuses from one call to the next.
struct RepeatScratch {
    std::vector<std::uint64_t> seen;
    std::vector<std::uint64_t> again;
    std::vector<std::uint64_t> shared;  // the entries that meet another one
    std::vector<std::uint64_t> table;
};

// The one resolver of repeated names, for the loaded database and the streaming ranking alike.
// Over `count` occurrences in file order, entry(at) is the at-th one's fingerprint above its
// index (what same_name and overridden take: below 2^32, which a database that fits in memory
// keeps to); same_name(a, b) compares two occurrences' names. Calls overridden(earlier) for
// each occurrence that a later one of the same name overrides, so that the last one stays.
// Most names occur once: a bitmap of `bits_per_entry` bits an entry finds the entries whose
// hashed fingerprint meets another entry's (every repeat among them), and only those go
// through the table, in file order: open addressing on the fingerprint's low bits, a slot
// holding an entry plus one (0: empty), the latest occurrence of its name.
template <class Entry, class SameName, class Overridden>
void find_repeats(std::size_t count, Entry entry, std::size_t bits_per_entry,
                  RepeatScratch& scratch, SameName same_name, Overridden overridden) {
    if (count < 2) return;
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(count * bits_per_entry, 64));
    const auto bit_shift = 32 - std::min<std::size_t>(std::bit_width(bits - 1), 32);
    // The product's top bits, which depend on every bit of the fingerprint.
    auto bit_of = [&](std::uint64_t of) {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(of >> 32) * 0x9E3779B1u) >>
                                        bit_shift) &
               (bits - 1);
    };
    scratch.seen.assign(bits / 64, 0);
    scratch.again.assign(bits / 64, 0);
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t bit = bit_of(entry(at));
        const std::uint64_t one = std::uint64_t{1} << (bit & 63);
        scratch.again[bit >> 6] |= scratch.seen[bit >> 6] & one;
        scratch.seen[bit >> 6] |= one;
    }
    scratch.shared.clear();
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint64_t of = entry(at);
        const std::size_t bit = bit_of(of);
        if ((scratch.again[bit >> 6] >> (bit & 63)) & 1) scratch.shared.push_back(of);
    }
    if (scratch.shared.size() < 2) return;
    const std::size_t mask = std::bit_ceil(scratch.shared.size() * 2) - 1;
    auto& table = scratch.table;
    table.assign(mask + 1, 0);
    for (const std::uint64_t of : scratch.shared) {
        const auto fingerprint = static_cast<std::uint32_t>(of >> 32);
        const auto index = static_cast<std::uint32_t>(of);
        // Low bits this time: the bitmap's top bits are alike among the shared entries.
        for (std::size_t slot = (fingerprint * 0x9E3779B1u) & mask;; slot = (slot + 1) & mask) {
            if (table[slot] == 0) {
                table[slot] = of + 1;
                break;
            }
            const auto earlier = static_cast<std::uint32_t>(table[slot] - 1);
            if ((table[slot] >> 32) == fingerprint && same_name(earlier, index)) {
                overridden(earlier);
                table[slot] = of + 1;
                break;
            }
        }
    }
}

// Resolves every repeat: each name keeps its last occurrence. Drops the fingerprints.
void keep_last_occurrences(PictureDatabase& database);

// The occurrence that holds a name's value (its last one), or null when the name is absent.
const Picture* find_last_occurrence(const PictureDatabase& database, std::string_view ord_id);

// Marks, in one pass over the fingerprints, each of the `selected` occurrences (positions in
// database.pictures) that a later occurrence of the same name overrides. `overridden` has one
// flag per occurrence. Returns whether any new one was marked.
bool mark_overridden(const PictureDatabase& database, std::span<const std::size_t> selected,
                     std::vector<bool>& overridden);

}  // namespace kinview
