// Which vector instructions this processor runs, checked once per process.
//
// Every kernel that needs more than x86-64's baseline (SSE2) is a function carrying
// KINVIEW_TARGET_AVX2 or KINVIEW_TARGET_AVX512, compiled for that level while the rest of the
// program stays portable. Each entry point of the core (a query, an index run) asks for the
// vector level once and passes its choice down; a kernel of a level may only run when the
// processor has it.
#pragma once

// AVX2, the bit manipulation sets, POPCNT and the carry-less multiply always come together
// here: the kernels use them all (the bit instructions to walk the masks that the vector
// compares make, the carry-less multiply to tell the bytes inside strings from a mask of quotes).
#define KINVIEW_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul")))

// The AVX-512 level: the foundation, the byte and word instructions and the shorter forms, on
// top of everything of the AVX2 level. (Every processor with AVX-512 has these three.)
#define KINVIEW_TARGET_AVX512 \
    __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul,avx512f,avx512bw,avx512vl")))

namespace kinview {

// Ordered: a processor that runs a level runs every level below it, so a kernel of a lower
// level is chosen with `level >= VectorLevel::that_level`.
enum class VectorLevel { portable, avx2, avx512 };

// The highest level this processor runs.
VectorLevel processor_vector_level();

// Whether this processor runs `level`; tests use it to skip the kernels it cannot run.
bool processor_runs(VectorLevel level);

// Lowers the level that processor_vector_level reports for the rest of the process, so that
// a benchmark can measure a lower level's kernels on a processor that has a higher one. Only
// benchmark drivers call it; the deliverables never do.
void cap_vector_level(VectorLevel cap);

// The level's name, for test and benchmark reports: "portable", "avx2" or "avx512".
const char* vector_level_name(VectorLevel level);

}  // namespace kinview
