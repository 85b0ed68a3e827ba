#include "get_matches/database/repeated_ord_ids.hpp"

#include <algorithm>

#include "get_matches/common/file_reading.hpp"

namespace kinview {

namespace {

// A repeated name keeps its last occurrence. Names are first spread, by fingerprint, over a bitmap
// of 16 bits per picture; only the pictures whose bit is shared by another (true repeats and a few
// chance collisions) are sorted and compared. A database without repeats costs one linear
// pass and no sort of the whole.
void resolve_repeats(PictureList& pictures, std::span<const std::uint32_t> fingerprints) {
    const std::size_t count = pictures.size();
    if (count < 2) return;
    const std::size_t bit_count = std::max<std::size_t>(64, std::bit_ceil(count) * 16);
    const int shift = std::max(0, 32 - std::countr_zero(bit_count));
    std::vector<std::uint64_t> seen(bit_count / 64);
    std::vector<std::uint64_t> shared(bit_count / 64);
    auto slot = [&](std::size_t i) { return fingerprints[i] >> shift; };
    bool any_shared = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = slot(i);
        const std::uint64_t flag = std::uint64_t{1} << (bit & 63);
        if ((seen[bit >> 6] & flag) != 0) {
            shared[bit >> 6] |= flag;
            any_shared = true;
        }
        seen[bit >> 6] |= flag;
    }
    if (!any_shared) return;

    // Suspects sorted by fingerprint, then name, then position: repeats end up side by side,
    // and the fingerprint keeps most comparisons away from the text itself.
    struct Suspect {
        std::uint32_t fingerprint;
        std::size_t index;
    };
    std::vector<Suspect> suspects;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = slot(i);
        if ((shared[bit >> 6] >> (bit & 63)) & 1) suspects.push_back({fingerprints[i], i});
    }
    std::sort(suspects.begin(), suspects.end(), [&](const Suspect& a, const Suspect& b) {
        if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
        const std::string_view left = pictures[a.index].ord_id;
        const std::string_view right = pictures[b.index].ord_id;
        if (left != right) return left < right;
        return a.index < b.index;
    });
    std::vector<bool> dropped(count);
    bool any_dropped = false;
    for (std::size_t k = 0; k + 1 < suspects.size(); ++k) {
        if (suspects[k].fingerprint == suspects[k + 1].fingerprint &&
            pictures[suspects[k].index].ord_id == pictures[suspects[k + 1].index].ord_id) {
            dropped[suspects[k].index] = true;  // a later occurrence of the same name follows
            any_dropped = true;
        }
    }
    if (!any_dropped) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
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
