// Repeated ord IDs: a name that occurs more than once in the database object is one picture,
// holding the value of its last occurrence.
//
// A database loaded with its repeats unresolved (load_picture_occurrences) carries one
// fingerprint per occurrence: a 32-bit mix of the ord ID's bytes. Equal names have equal
// fingerprints, so repeats are looked for only where fingerprints agree. Everything that
// reads the fingerprints is here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "get_matches/common/padding.hpp"
#include "get_matches/database/picture_database.hpp"

namespace kinview {

// The fingerprint of an ord ID. `ord_id` must lie in padded memory, as every view into a
// TextBuffer does: names are short, so whole 8-byte words are loaded and the bytes past the
// name's end masked off, with no byte-wise tail loop and no copy.
static_assert(text_padding >= 8, "fingerprints load whole 8-byte words");
[[gnu::always_inline]] inline std::uint32_t ord_id_fingerprint(std::string_view ord_id) {
    std::uint64_t mix = 0x9E3779B97F4A7C15ULL ^ ord_id.size();
    const char* p = ord_id.data();
    std::size_t left = ord_id.size();
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        mix = (std::rotl(mix, 29) ^ word) * 0xBF58476D1CE4E5B9ULL;
    }
    if (left != 0) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        word &= ~std::uint64_t{0} >> (64 - 8 * left);
        mix = (std::rotl(mix, 29) ^ word) * 0xBF58476D1CE4E5B9ULL;
    }
    // Final mix so that every input bit reaches the high bits, which are the ones kept.
    mix ^= mix >> 33;
    mix *= 0xFF51AFD7ED558CCDULL;
    mix ^= mix >> 33;
    return static_cast<std::uint32_t>(mix >> 32);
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
