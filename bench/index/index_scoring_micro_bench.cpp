// Scoring kernels alone: one group of 30 pictures against 20,000 random hex hashes, per
// kernel and hash length. items_per_second is pairs per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "get_matches/index/hash_layout.hpp"
#include "get_matches/index/scoring.hpp"

namespace {

using kinview::VectorLevel;

void score_one_group(benchmark::State& state, VectorLevel kernel) {
    // Only the AVX2 kernel needs this check; the portable one runs on any processor, so its runs
    // are not skipped.
    if (kernel == VectorLevel::avx2 && !kinview::processor_runs(VectorLevel::avx2)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const auto length = static_cast<std::size_t>(state.range(0));
    // The fixed seed gives both kernels the same hashes at a given length, so their rates can be
    // compared.
    std::mt19937 random(1);
    std::vector<std::string> texts(20000, std::string(length, '0'));
    for (std::string& text : texts) {
        for (char& c : text)
            c = "0123456789abcdef"[random() % 16];
    }
    std::vector<kinview::Picture> pictures;
    for (const std::string& text : texts)
        pictures.push_back({text, text});
    // Laying out the hashes happens before the timed loop, so the rate covers scoring alone.
    const kinview::IndexHashes hashes = kinview::prepare_index_hashes(pictures);
    std::vector<std::uint32_t> group(30);
    // Spreads the group over the database: the indices run 0, 601, 1202 up to 29 * 601 = 17429,
    // distinct and below the 20,000 pictures.
    for (std::uint32_t i = 0; i < group.size(); ++i)
        group[i] = i * 601;
    std::vector<kinview::KeptMatches> tops(group.size());
    for (auto _ : state) {
        kinview::score_group(kernel, hashes, group, tops);
        benchmark::DoNotOptimize(tops.data());
    }
    // Each iteration counts as 30 * 20,000 = 600,000 pairs.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(group.size()) *
                            static_cast<std::int64_t>(pictures.size()));
}

// Each Arg is a hash length in characters, read back through state.range(0).
BENCHMARK_CAPTURE(score_one_group, avx2, VectorLevel::avx2)->Arg(16)->Arg(64)->Arg(300);
BENCHMARK_CAPTURE(score_one_group, swar, VectorLevel::portable)->Arg(16)->Arg(64)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
