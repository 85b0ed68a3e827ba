/*
 * Detects the processor's vector level once and reports it lowered by a process-wide cap. The cap
 * is read afresh on each query, so changing it affects later queries, not levels already handed
 * out.
 */
#include "get_matches/common/processor_features.hpp"

#include <algorithm>
#include <atomic>

namespace kinview {

namespace {

VectorLevel detect_vector_level() {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt") ||
        !__builtin_cpu_supports("pclmul")) {
        return VectorLevel::portable;
    }
    // The compiler's check also asks the system whether it saves the AVX-512 registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
        return VectorLevel::avx512;
    }
    return VectorLevel::avx2;
}

std::atomic<VectorLevel> level_cap{VectorLevel::avx512};

}  // namespace

VectorLevel processor_vector_level() {
    // A function-local static is initialised once, thread-safely.
    static const VectorLevel level = detect_vector_level();
    // The minimum lets the cap lower the level but never raise it: a detected avx2 under the
    // initial avx512 cap stays avx2.
    return std::min(level, level_cap.load(std::memory_order_relaxed));
}

void cap_vector_level(VectorLevel cap) {
    level_cap.store(cap, std::memory_order_relaxed);
}

// The cap counts too: under a portable cap this is false for avx2 even where the processor has it.
bool processor_runs(VectorLevel level) {
    return level <= processor_vector_level();
}

const char* vector_level_name(VectorLevel level) {
    switch (level) {
        case VectorLevel::portable:
            return "portable";
        case VectorLevel::avx2:
            return "avx2";
        case VectorLevel::avx512:
            return "avx512";
    }
    return "unknown";
}

}  // namespace kinview
