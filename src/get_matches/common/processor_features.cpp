#include "get_matches/common/processor_features.hpp"

namespace kinview {

namespace {

VectorLevel detect_vector_level() {
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
        return VectorLevel::avx2;
    }
    return VectorLevel::portable;
}

}  // namespace

VectorLevel processor_vector_level() {
    // A function-local static is initialised once, thread-safely.
    static const VectorLevel level = detect_vector_level();
    return level;
}

bool processor_runs(VectorLevel level) {
    return level <= processor_vector_level();
}

}  // namespace kinview
