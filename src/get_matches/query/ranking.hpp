// Ranking: the best `top_n` pictures for one reference hash.
//
// Contract: the result is exactly the first `top_n` records of the list of every
// string-valued picture sorted by match_sum, highest first, ties in ascending byte-wise
// ord ID order (what a stable sort of the ord-ID-ordered list gives). It is found with a
// bounded selection, not by sorting every record; a large `top_n` is ranked by score buckets
// instead (score_buckets.hpp). A `top_n` beyond the number of records keeps them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/common/ranks_before.hpp"
#include "get_matches/database/match_list_json.hpp"
#include "get_matches/database/picture_database.hpp"

namespace kinview {

struct ScoredPicture {
    std::uint64_t match_sum;
    const Picture* picture;
};

inline bool picture_ranks_before(const ScoredPicture& a, const ScoredPicture& b) {
    return ranks_before(a.match_sum, a.picture->ord_id, b.match_sum, b.picture->ord_id);
}

// The best `keep` records offered so far, as a heap whose front is the worst of them.
struct BestRecords {
    std::size_t keep = 0;
    std::vector<ScoredPicture> heap;
    std::uint64_t threshold = 0;  // a record scoring below this cannot enter

    void offer(const ScoredPicture& candidate);
    std::vector<ScoredPicture> take_sorted();  // best first
};

// Over pictures with distinct ord IDs. `all_ascii`: every hash is known to be ASCII, so
// scoring may compare bytes directly; the hashes must then lie in a TextBuffer, because the
// vector kernel reads whole blocks. `reference_padded`: the reference too is followed by
// `text_padding` zero bytes (a TextBuffer or PaddedText), and the kernel reads it where it
// lies; else it reads a padded copy, which for a long reference is its size once more.
std::vector<MatchItem> select_top_matches(VectorLevel level, std::span<const Picture> pictures,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool all_ascii, bool reference_padded = false);

// Over a database loaded with its repeated names unresolved (load_picture_occurrences). The
// result is the same as after keep_last_occurrences, but repeats are looked for only among
// the records that reach the result: a selection over every occurrence, then one pass over
// the fingerprints to drop any selected occurrence that a later one of the same name
// overrides, and a new selection without those, until none is left.
std::vector<MatchItem> select_top_matches(VectorLevel level, PictureDatabase& database,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool reference_padded = false);

}  // namespace kinview
