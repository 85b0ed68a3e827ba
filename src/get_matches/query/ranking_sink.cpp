// The member pass compiled for the query's sink, so that offering a member to the ranking is
// inlined into the pass's loops.
#include "get_matches/query/ranking_sink.hpp"

#include "get_matches/database/member_pass_body.hpp"

namespace kinview {

template PassOutcome scan_members<RankingSink>(VectorLevel, StreamReader&, const ScanReference&,
                                               PassWatch&, RankingSink, MemberScratch&);

}  // namespace kinview
