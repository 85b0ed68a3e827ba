// Which vector instructions this processor runs, checked once per process.
//
// Every kernel that needs more than x86-64's baseline (SSE2) is a function carrying
// KINVIEW_TARGET_AVX2, compiled for AVX2 and POPCNT while the rest of the program stays
// portable. Each entry point of the core (a query, an index run) asks for the vector level
// once and passes its choice down; a kernel of a level may only run when the processor has it.
#pragma once

// AVX2 and POPCNT always come together here: the kernels use both.
#define KINVIEW_TARGET_AVX2 __attribute__((target("avx2,popcnt")))

namespace kinview {

// Ordered: a processor that runs a level runs every level below it.
enum class VectorLevel { portable, avx2 };

// The highest level this processor runs.
VectorLevel processor_vector_level();

// Whether this processor runs `level`; tests use it to skip the kernels it cannot run.
bool processor_runs(VectorLevel level);

}  // namespace kinview
