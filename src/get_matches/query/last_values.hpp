// The streaming ranking of a file whose repeated names overrode more candidates than the
// bounded ranking's slack covers, in two more passes and a few bytes a picture.
//
// Contract: rank_last_values fills `ranking` (fresh, from make_bounded_ranking) with each
// name's last value only, so that no candidate is ever overridden and the ranking is exact.
// The first pass records every member's name fingerprint (4 bytes a member); find_repeats
// then marks, in two bits a member, the members whose fingerprint occurs again later and
// those whose fingerprint occurred before. The second pass offers a member whose
// fingerprint does not occur again at once: no later member can share its name. One whose
// fingerprint does occur again is almost always overridden; it is held aside (a string that
// can still reach the result) until a later member of its name drops it, and what is held
// at the end (fingerprints alike, names not) is offered then. False when a pass is not
// complete, the file changed since the reader opened it (every pass compares with that one
// version), or what is held aside outgrows its room; the caller then answers some other way.
#pragma once

#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/member_parser.hpp"
#include "get_matches/database/member_pass.hpp"
#include "get_matches/database/stream_reader.hpp"
#include "get_matches/query/bounded_ranking.hpp"

namespace kinview {

bool rank_last_values(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                      BoundedRanking& ranking, MemberScratch& scratch);

}  // namespace kinview
