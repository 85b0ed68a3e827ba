// The vector levels a test holds against its plain reference: the portable one always, and
// each higher level this processor runs.
#pragma once

#include <vector>

#include "get_matches/common/processor_features.hpp"

namespace kinview::test_support {

std::vector<VectorLevel> levels_to_test();

}  // namespace kinview::test_support
