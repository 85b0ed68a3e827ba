// The pass for callers that only watch for a name.
#include "get_matches/database/member_pass.hpp"

#include "get_matches/database/member_pass_body.hpp"

namespace kinview {

template PassOutcome scan_members<IgnoreMembers>(VectorLevel, StreamReader&, const ScanReference&,
                                                 PassWatch&, IgnoreMembers, MemberScratch&);

}  // namespace kinview
