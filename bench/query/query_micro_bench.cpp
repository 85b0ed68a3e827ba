// Micro-benchmarks of the single query's hot loops on a synthetic database held in memory:
// the UTF-8 check, the parse into pictures, the fault finder, the scoring kernels, the whole
// selection and the ranking of a million records by score buckets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/database_faults.hpp"
#include "get_matches/database/picture_database.hpp"
#include "get_matches/query/ranking.hpp"
#include "get_matches/query/score_buckets.hpp"

namespace {

std::string make_database(int pictures, int hash_length) {
    std::mt19937 random(5);
    const char* hex = "0123456789abcdef";
    std::string text = "{";
    for (int i = 0; i < pictures; ++i) {
        if (i != 0) text += ',';
        text += '"';
        text += std::to_string(random() % 10000000);
        text += "\":\"";
        for (int k = 0; k < hash_length; ++k)
            text += hex[random() % 16];
        text += '"';
    }
    text += '}';
    return text;
}

const std::string& database_text() {
    static const std::string text = make_database(200000, 64);
    return text;
}

void utf8_check(benchmark::State& state) {
    const std::string& text = database_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(kinview::check_utf8(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(utf8_check);

void parse_pictures(benchmark::State& state) {
    const std::string& text = database_text();
    for (auto _ : state) {
        auto database = kinview::read_picture_database(kinview::make_text_buffer(text));
        benchmark::DoNotOptimize(database.pictures.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_pictures);

// The fault finder over the database with junk at its end (so it reads it all), in its buffer
// of the file's pieces, at the level given (0 portable, 1 AVX2); the second argument 1 puts
// each member on a line of its own, which the member blocks leave to the byte-wise rules.
void fault_finder(benchmark::State& state) {
    const auto level = static_cast<kinview::VectorLevel>(state.range(0));
    if (!kinview::processor_runs(level)) {
        state.SkipWithError("this processor lacks the level");
        return;
    }
    std::string text = database_text();
    if (state.range(1) == 1) {
        std::string lines;
        for (char c : text) {
            lines += c;
            if (c == ',') lines += "\n  ";
        }
        text = std::move(lines);
    }
    text += " x";
    for (auto _ : state)
        benchmark::DoNotOptimize(kinview::find_text_fault(level, text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(fault_finder)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

template <std::uint64_t (*Kernel)(const char*, const char*, std::size_t)>
void equal_bytes(benchmark::State& state) {
    const std::string a(static_cast<std::size_t>(state.range(0)), 'a');
    std::string b = a;
    for (std::size_t i = 0; i < b.size(); i += 3)
        b[i] = 'b';
    for (auto _ : state)
        benchmark::DoNotOptimize(Kernel(a.data(), b.data(), a.size()));
}
BENCHMARK(equal_bytes<kinview::count_equal_bytes_plain>)->Arg(16)->Arg(64);
BENCHMARK(equal_bytes<kinview::count_equal_bytes_portable>)->Arg(16)->Arg(64);
BENCHMARK(equal_bytes<kinview::count_equal_bytes_avx2>)->Arg(16)->Arg(64);

void select_top_20(benchmark::State& state) {
    const auto database =
        kinview::read_picture_database(kinview::make_text_buffer(database_text()));
    const std::string reference(database.pictures[0].hash);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kinview::select_top_matches(kinview::processor_vector_level(),
                                                             database.pictures, reference, 20,
                                                             database.is_ascii));
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * database.pictures.size()));
}
BENCHMARK(select_top_20);

}  // namespace

// Numeric names scored as 64 hex characters against a random reference are, in file order:
// the order of their numbers (0), or shuffled as a generated database holds them (1), where
// placing them into buckets and gathering sorted keys reach all over memory.
void rank_million(benchmark::State& state) {
    std::mt19937 random(9);
    std::vector<std::string> names;
    std::vector<kinview::RankedName> records;
    names.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        names.push_back(std::to_string(i));
    if (state.range(0) != 0) std::shuffle(names.begin(), names.end(), random);
    for (const std::string& name : names) {
        std::uint64_t match_sum = 0;
        for (int k = 0; k < 64; ++k)
            match_sum += random() % 16 == 0 ? 1 : 0;
        records.push_back({match_sum, name});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kinview::rank_records(records, records.size()));
}
BENCHMARK(rank_million)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
