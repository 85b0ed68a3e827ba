#include "get_matches/query/bounded_ranking.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "get_matches/common/ranks_before.hpp"

namespace kinview {

namespace {

// Room past the names for a short one's whole word.
constexpr std::size_t name_word = 8;
static_assert(text_padding >= name_word, "a short name offered is copied as a whole word");

// Room for a name of `size` after the names, grown by a share of what they hold (the new
// bytes are zeroed once, in one go). Out of line, so that appending stays a short call.
[[gnu::noinline]] void grow_names(BoundedRanking& ranking, std::size_t size) {
    auto& names = ranking.names;
    names.resize(
        std::max(ranking.names_end + size + name_word, names.size() + names.size() / 4 + 4096));
}

// Appends a candidate with its name.
void append_candidate(BoundedRanking& ranking, std::string_view name, std::uint32_t fingerprint,
                      bool live, std::uint64_t match_sum) {
    const std::size_t at = ranking.names_end;
    // A match_sum never reaches the top bit: it counts characters of a text in memory.
    ranking.candidates.push_back(
        {match_sum | (live ? RankingCandidate::live_bit : 0), static_cast<std::uint64_t>(at)});
    ranking.fingerprints.push_back(fingerprint);
    auto& names = ranking.names;
    if (names.size() - at < name.size() + name_word) [[unlikely]] {
        grow_names(ranking, name.size());
    }
    // A name offered lies in padded memory, so a short one is read as a whole word.
    if (name.size() <= name_word) {
        std::memcpy(names.data() + at, name.data(), name_word);
    } else {
        std::memcpy(names.data() + at, name.data(), name.size());
    }
    ranking.names_end = at + name.size();
}

std::uint64_t byte_swapped(std::uint64_t word) {
    return __builtin_bswap64(word);
}

void mark_in_filter(BoundedRanking& ranking, std::uint32_t fingerprint) {
    const std::uint32_t bit = fingerprint >> ranking.filter_shift;
    ranking.filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

// The bitmap of the live candidates' fingerprints, with room for as many as start the next
// compaction at one bit in 16 or fewer.
void rebuild_filter(BoundedRanking& ranking) {
    const std::size_t bits =
        std::clamp<std::size_t>(std::bit_ceil(ranking.compact_at * 16), 4096, std::size_t{1} << 32);
    ranking.filter.assign(bits / 64, 0);
    ranking.filter_shift = 32 - std::countr_zero(bits);
    for (std::size_t i = 0; i < ranking.candidates.size(); ++i) {
        if (ranking.candidates[i].live()) mark_in_filter(ranking, ranking.fingerprints[i]);
    }
}

void turn_away(BoundedRanking& ranking, std::uint64_t match_sum, std::string_view name) {
    if (!ranking.turned_away ||
        ranks_before(match_sum, name, ranking.bound_sum, ranking.bound_name)) {
        ranking.turned_away = true;
        ranking.bound_sum = match_sum;
        ranking.bound_name = std::string(name);
    }
}

// The entries of resolve_repeats: words of their own, or the keys of a NameKey block.
struct PlainEntries {
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> words;
    PlainEntries(NameKeys*, std::size_t size) : words(size) {}
    std::uint64_t& operator[](std::size_t i) { return words[i]; }
};
struct KeyEntries {
    NameKey* keys;
    KeyEntries(NameKeys* room, std::size_t size) {
        room->resize(size);
        keys = room->data();
    }
    std::uint64_t& operator[](std::size_t i) { return keys[i].key; }
};

// Of each name held, only the last occurrence stays live, and only when it is a string. The
// occurrences are split by the top bits of their fingerprints, in file order, so that each
// part finds its repeats in a small table. With `room`, the entries are laid out in it, for
// the ranked order to take over the block with its pages already in use.
template <class Entries>
void resolve_repeats_in(BoundedRanking& ranking, NameKeys* room) {
    auto& held = ranking.candidates;
    const auto& fingerprints = ranking.fingerprints;
    const std::size_t size = fingerprints.size();
    if (size < 2) return;
    const int part_bits = static_cast<int>(std::min<std::size_t>(std::bit_width(size / 2048), 16));
    const int part_shift = 32 - part_bits;
    auto part_of = [&](std::uint32_t fingerprint) {
        return part_bits == 0 ? std::size_t{0}
                              : static_cast<std::size_t>(fingerprint >> part_shift);
    };
    std::vector<std::size_t> part_start((std::size_t{1} << part_bits) + 1);
    for (const std::uint32_t fingerprint : fingerprints)
        ++part_start[part_of(fingerprint) + 1];
    for (std::size_t part = 1; part < part_start.size(); ++part)
        part_start[part] += part_start[part - 1];
    // Each entry: the fingerprint above its index.
    Entries parted(room, size);
    {
        std::vector<std::size_t> next(part_start.begin(), part_start.end() - 1);
        for (std::size_t i = 0; i < size; ++i) {
            parted[next[part_of(fingerprints[i])]++] =
                std::uint64_t{fingerprints[i]} << 32 | static_cast<std::uint32_t>(i);
        }
    }
    // Each part with the one resolver of repeated names, 32 bits an entry: about one
    // unrepeated entry in 32 meets another one.
    RepeatScratch scratch;
    for (std::size_t part = 0; part + 1 < part_start.size(); ++part) {
        const std::size_t first = part_start[part];
        find_repeats(
            part_start[part + 1] - first, [&](std::size_t at) { return parted[first + at]; }, 32,
            scratch,
            [&](std::uint32_t a, std::uint32_t b) {
                return candidate_name(ranking, a) == candidate_name(ranking, b);
            },
            [&](std::uint32_t earlier) {
                if (held[earlier].live()) --ranking.live;
                held[earlier].drop();
            });
    }
}

void resolve_repeats(BoundedRanking& ranking, NameKeys* room = nullptr) {
    if (room != nullptr) {
        resolve_repeats_in<KeyEntries>(ranking, room);
    } else {
        resolve_repeats_in<PlainEntries>(ranking, room);
    }
}

// Keeps the best `keep` live candidates, turning the rest away, and drops removed ones, in
// place and in order; the filter covers them from then on.
void compact(BoundedRanking& ranking) {
    auto& held = ranking.candidates;
    if (ranking.live > ranking.keep) {
        // Ordered by score and the first 8 bytes of the name; by the whole name only on ties.
        struct Pick {
            std::uint64_t match_sum;
            std::uint64_t key;
            std::uint32_t index;
        };
        std::vector<Pick, LargeAllocator<Pick>> picks;
        picks.reserve(ranking.live);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i].live()) {
                picks.push_back({held[i].match_sum(), name_key(candidate_name(ranking, i)),
                                 static_cast<std::uint32_t>(i)});
            }
        }
        auto before = [&](const Pick& a, const Pick& b) {
            return ranks_before(a.match_sum, b.match_sum, [&] {
                if (a.key != b.key) return a.key < b.key;
                return candidate_name(ranking, a.index) < candidate_name(ranking, b.index);
            });
        };
        const auto cut = picks.begin() + static_cast<std::ptrdiff_t>(ranking.keep);
        std::nth_element(picks.begin(), cut, picks.end(), before);
        const auto best_dropped = std::min_element(cut, picks.end(), before);
        turn_away(ranking, best_dropped->match_sum, candidate_name(ranking, best_dropped->index));
        for (auto it = cut; it != picks.end(); ++it)
            held[it->index].drop();
        std::uint64_t worst = std::numeric_limits<std::uint64_t>::max();
        for (auto it = picks.begin(); it != cut; ++it)
            worst = std::min(worst, it->match_sum);
        ranking.threshold = std::max(ranking.threshold, worst);
    }
    // Each kept name moves to an offset at or before its own, so front to back overwrites
    // only names already moved.
    std::size_t kept = 0;
    std::size_t names_end = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!held[i].live()) continue;
        const std::string_view name = candidate_name(ranking, i);
        if (!name.empty()) std::memmove(ranking.names.data() + names_end, name.data(), name.size());
        RankingCandidate candidate = held[i];
        candidate.name_at = names_end;
        held[kept] = candidate;
        ranking.fingerprints[kept] = ranking.fingerprints[i];
        ++kept;
        names_end += name.size();
    }
    held.resize(kept);
    ranking.fingerprints.resize(kept);
    ranking.names_end = names_end;
    ranking.live = kept;
    ranking.compacted = true;
    rebuild_filter(ranking);
}

// Out of line, so that holding a member stays a short call.
[[gnu::noinline]] void resolve_and_compact(BoundedRanking& ranking) {
    resolve_repeats(ranking);
    compact(ranking);
}

struct CandidateList {
    const BoundedRanking& ranking;
    std::size_t size() const { return ranking.candidates.size(); }
    bool present(std::size_t i) const { return ranking.candidates[i].live(); }
    std::uint64_t match_sum(std::size_t i) const { return ranking.candidates[i].match_sum(); }
    std::string_view name(std::size_t i) const { return candidate_name(ranking, i); }
    // The names lie one after another: a name with 8 bytes of names after its start is read
    // as one word, the bytes beyond it masked off.
    NameKey name_key(std::size_t i) const {
        const std::string_view name = candidate_name(ranking, i);
        const char* const names_end = ranking.names.data() + ranking.names.size();
        if (name.size() >= 8 || names_end - name.data() < 8) return make_name_key(name, i);
        std::uint64_t word;
        std::memcpy(&word, name.data(), 8);
        if constexpr (std::endian::native == std::endian::little) word = byte_swapped(word);
        const std::uint64_t key = word & ~(~std::uint64_t{0} >> (8 * name.size()));
        return {key, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(name.size())};
    }
};

}  // namespace

BoundedRanking make_bounded_ranking(std::uint64_t top_n, std::uint64_t source_bytes) {
    BoundedRanking ranking;
    ranking.top_n = top_n;
    if (top_n == 0) return ranking;  // nothing to keep: the result is empty
    // Far beyond any database that fits a machine; keeps the arithmetic below in range.
    const std::uint64_t wanted = std::min<std::uint64_t>(top_n, std::uint64_t{1} << 40);
    const std::uint64_t slack = 256 + wanted / 8;
    ranking.keep = static_cast<std::size_t>(wanted + slack);
    ranking.compact_at = std::max<std::size_t>(ranking.keep * 2, ranking.keep + 4096);
    // A member takes at least 5 bytes (`"":0,`); the names at most the whole text; the index
    // counts candidates in 32 bits.
    const std::uint64_t most_members = source_bytes / 5 + 1;
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(
        {ranking.compact_at, most_members, std::numeric_limits<std::uint32_t>::max()}));
    try {
        ranking.candidates.reserve(held);
        ranking.fingerprints.reserve(held);
        ranking.names.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(source_bytes, std::uint64_t{held} * 16)));
    } catch (const std::bad_alloc&) {
        // Only room ahead: without it the lists grow as members come.
    }
    return ranking;
}

void hold_member(BoundedRanking& ranking, std::string_view name, std::uint32_t fingerprint,
                 bool live, std::uint64_t match_sum) {
    append_candidate(ranking, name, fingerprint, live, match_sum);
    if (live) {
        ++ranking.live;
        if (ranking.compacted) mark_in_filter(ranking, fingerprint);
    }
    // Candidates are counted in 32 bits.
    if (ranking.candidates.size() >= ranking.compact_at ||
        ranking.candidates.size() + 1 >= std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
        resolve_and_compact(ranking);
    }
}

std::optional<RankedOrder> finish_ranking_order(BoundedRanking& ranking) {
    NameKeys room;  // the entries, and then the order
    resolve_repeats(ranking, &room);
    ranking.filter = {};
    // Its pages serve what comes next (common/large_memory.hpp).
    ranking.fingerprints = decltype(ranking.fingerprints)();
    if (ranking.top_n == 0) return RankedOrder{};
    if (ranking.turned_away && ranking.live < ranking.top_n) return std::nullopt;
    RankedOrder ranked =
        rank_order(CandidateList{ranking},
                   static_cast<std::size_t>(std::min<std::uint64_t>(ranking.top_n, ranking.live)),
                   std::move(room));
    if (ranking.turned_away) {
        const std::uint64_t last_sum = ranked.runs.back().match_sum;
        const std::string_view last_name = candidate_name(ranking, ranked.order.back().index);
        if (!ranks_before(last_sum, last_name, ranking.bound_sum, ranking.bound_name)) {
            return std::nullopt;
        }
    }
    return ranked;
}

std::optional<std::vector<RankedName>> finish_ranking(BoundedRanking& ranking) {
    const std::optional<RankedOrder> ranked = finish_ranking_order(ranking);
    if (!ranked) return std::nullopt;
    std::vector<RankedName> records;
    records.reserve(ranked->order.size());
    std::size_t i = 0;
    for (const ScoreRun& run : ranked->runs) {
        for (; i < run.end; ++i)
            records.push_back({run.match_sum, candidate_name(ranking, ranked->order[i].index)});
    }
    return records;
}

}  // namespace kinview
