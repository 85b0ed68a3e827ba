/*
 * Builds the list from the portable level upward, asking processor_runs about avx2 and avx512
 * separately.
 */
#include "support/vector_levels.hpp"

namespace kinview::test_support {

std::vector<VectorLevel> levels_to_test() {
    std::vector<VectorLevel> levels{VectorLevel::portable};
    if (processor_runs(VectorLevel::avx2)) levels.push_back(VectorLevel::avx2);
    if (processor_runs(VectorLevel::avx512)) levels.push_back(VectorLevel::avx512);
    return levels;
}

}  // namespace kinview::test_support
