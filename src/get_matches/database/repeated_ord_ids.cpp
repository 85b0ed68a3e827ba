/*
 * Settles which occurrence of a repeated ord ID counts, relying on fingerprints that stand index
 * for index beside the pictures. keep_last_occurrences compacts the whole list and then discards
 * the fingerprints, so the two other functions, which index into them, need a database that has
 * not been through it. Both compare fingerprints first and the names themselves only where those
 * agree.
 */
#include "get_matches/database/repeated_ord_ids.hpp"

#include <algorithm>

#include "get_matches/common/file_reading.hpp"

namespace kinview {

namespace {

// A repeated name keeps its last occurrence. A database without repeats costs two linear
// passes over a bitmap of 16 bits per picture, and no sort.
void resolve_repeats(PictureList& pictures, std::span<const std::uint32_t> fingerprints) {
    const std::size_t count = pictures.size();
    std::vector<bool> dropped;
    RepeatScratch scratch;
    find_repeats(
        count,
        [&](std::size_t at) {
            return std::uint64_t{fingerprints[at]} << 32 | static_cast<std::uint32_t>(at);
        },
        16, scratch,
        [&](std::uint32_t a, std::uint32_t b) { return pictures[a].ord_id == pictures[b].ord_id; },
        [&](std::uint32_t earlier) {
            // Allocated at the first repeat, so a vector still empty afterwards means that no
            // picture has to move.
            if (dropped.empty()) dropped.resize(count);
            dropped[earlier] = true;
        });
    if (dropped.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Compacting in place is sound because kept never passes i. Names a, b, a drop index 0 and
        // leave b, a.
        if (!dropped[i]) pictures[kept++] = pictures[i];
    }
    pictures.resize(kept);
}

}  // namespace

void keep_last_occurrences(PictureDatabase& database) {
    resolve_repeats(database.pictures, database.ord_id_fingerprints);
    database.ord_id_fingerprints = {};
}

const Picture* find_last_occurrence(const PictureDatabase& database, std::string_view ord_id) {
    // The fingerprint wants padded memory; the ord ID comes from outside.
    const TextBuffer padded = make_text_buffer(ord_id);
    const std::uint32_t fingerprint = name_fingerprint(padded.view());
    // Backwards, so that the first match is the last occurrence; an empty list skips the loop.
    for (std::size_t i = database.pictures.size(); i-- > 0;) {
        if (database.ord_id_fingerprints[i] == fingerprint &&
            database.pictures[i].ord_id == ord_id) {
            return &database.pictures[i];
        }
    }
    return nullptr;
}

bool mark_overridden(const PictureDatabase& database, std::span<const std::size_t> selected,
                     std::vector<bool>& overridden) {
    const auto& fingerprints = database.ord_id_fingerprints;
    // The selected occurrences' fingerprints, in a table small enough to stay in the
    // first-level cache.
    std::size_t slots = 16;
    // At most a quarter of the slots fill, so every probe meets an empty one and ends. Five
    // selected give 32 slots, a power of two as the mask needs.
    while (slots < selected.size() * 4)
        slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);  // position in `selected` + 1; 0 is empty
    auto slot_of = [&](std::uint32_t fingerprint) {
        return (fingerprint * 0x9E3779B1u) & (slots - 1);
    };
    for (std::size_t k = 0; k < selected.size(); ++k) {
        std::size_t slot = slot_of(fingerprints[selected[k]]);
        while (table[slot] != 0)
            slot = (slot + 1) & (slots - 1);
        table[slot] = static_cast<std::uint32_t>(k + 1);
    }
    bool any = false;
    const std::size_t count = fingerprints.size();
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t fingerprint = fingerprints[j];
        // The probe goes on past a match, since several selected occurrences may share a name.
        // With 2 and 7 selected and a third at 9, j = 7 marks 2 and j = 9 marks 7.
        for (std::size_t slot = slot_of(fingerprint); table[slot] != 0;
             slot = (slot + 1) & (slots - 1)) {
            const std::size_t index = selected[table[slot] - 1];
            if (j > index && fingerprints[index] == fingerprint &&
                database.pictures[j].ord_id == database.pictures[index].ord_id &&
                !overridden[index]) {
                overridden[index] = true;
                any = true;
            }
        }
    }
    return any;
}

}  // namespace kinview
