// The query's sink of the member pass: each member is offered to the bounded ranking as it
// passes (query/bounded_ranking.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "get_matches/database/member_pass.hpp"
#include "get_matches/query/bounded_ranking.hpp"

namespace kinview {

struct RankingSink {
    BoundedRanking* ranking = nullptr;  // null: the pass only watches for a name

    // A ranking of no pictures keeps no candidate.
    bool takes_members() const { return ranking != nullptr && ranking->keep != 0; }
    void take(std::string_view name, std::uint32_t fingerprint, const MemberValue& value) const {
        offer_kept_member(*ranking, name, fingerprint, value.is_string, value.match_sum);
    }
};

// Instantiated in ranking_sink.cpp.
extern template PassOutcome scan_members<RankingSink>(VectorLevel, StreamReader&,
                                                      const ScanReference&, PassWatch&, RankingSink,
                                                      MemberScratch&);

}  // namespace kinview
