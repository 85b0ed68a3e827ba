// Repeated ord IDs: a name that occurs more than once in the database object is one picture,
// holding the value of its last occurrence.
//
// A database loaded with its repeats unresolved (load_picture_occurrences) carries one
// fingerprint per occurrence (common/name_fingerprint.hpp). Equal names have equal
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

#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/database/picture_database.hpp"

namespace kinview {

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
