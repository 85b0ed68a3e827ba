#include "get_matches/top_matches.hpp"

#include <algorithm>

#include "get_matches/matching_positions.hpp"
#include "get_matches/utf8.hpp"

namespace kinview {

namespace {

struct Scored {
    std::uint64_t match_sum;
    const Picture* picture;
};

// True when `a` ranks before `b`.
bool ranks_before(const Scored& a, const Scored& b) {
    if (a.match_sum != b.match_sum) return a.match_sum > b.match_sum;
    return a.picture->ord_id < b.picture->ord_id;
}

template <class Score>
std::vector<Scored> select(std::span<const Picture> pictures, std::uint64_t top_n, Score score) {
    std::size_t string_count = 0;
    for (const Picture& picture : pictures)
        string_count += has_string_hash(picture) ? 1 : 0;
    const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(top_n, string_count));
    std::vector<Scored> best;
    if (keep == 0) return best;
    best.reserve(keep);
    // A heap whose front is the worst record kept so far; most pictures score below it and
    // are turned away after a single comparison.
    for (const Picture& picture : pictures) {
        if (!has_string_hash(picture)) continue;
        Scored candidate{score(picture.hash), &picture};
        if (best.size() < keep) {
            best.push_back(candidate);
            std::push_heap(best.begin(), best.end(), ranks_before);
        } else if (candidate.match_sum >= best.front().match_sum &&
                   ranks_before(candidate, best.front())) {
            std::pop_heap(best.begin(), best.end(), ranks_before);
            best.back() = candidate;
            std::push_heap(best.begin(), best.end(), ranks_before);
        }
    }
    std::sort_heap(best.begin(), best.end(), ranks_before);
    return best;
}

}  // namespace

std::vector<MatchItem> select_top_matches(std::span<const Picture> pictures,
                                          std::string_view reference, std::uint64_t top_n,
                                          bool all_ascii) {
    std::vector<Scored> best;
    if (all_ascii && is_ascii(reference)) {
        best = select(pictures, top_n, [&](std::string_view hash) {
            return count_equal_bytes(reference.data(), hash.data(),
                                     std::min(reference.size(), hash.size()));
        });
    } else {
        best = select(pictures, top_n, [&](std::string_view hash) {
            return count_matching_positions(reference, hash);
        });
    }
    std::vector<MatchItem> matches;
    matches.reserve(best.size());
    for (const Scored& scored : best) {
        matches.push_back({std::string(scored.picture->ord_id), scored.match_sum});
    }
    return matches;
}

}  // namespace kinview
