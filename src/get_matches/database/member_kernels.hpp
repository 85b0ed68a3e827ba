// The member pass's steps at every vector level, each level's record in a file of its own
// (the contract and the plain reference: member_kernel_level.hpp).
#pragma once

#include "get_matches/database/member_kernel_level.hpp"
#include "get_matches/database/member_kernels_avx2.hpp"
#include "get_matches/database/member_kernels_avx512.hpp"
#include "get_matches/database/member_kernels_portable.hpp"

namespace kinview {

static_assert(MemberKernelLevel<PortableMemberKernels>);
static_assert(MemberKernelLevel<Avx2MemberKernels>);
static_assert(MemberKernelLevel<Avx512MemberKernels>);

}  // namespace kinview
