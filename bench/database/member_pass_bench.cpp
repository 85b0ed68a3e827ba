// Micro-benchmark of the member pass itself: members per second over a database file of
// 64-character hashes, hex or mixed non-ASCII text with a few escapes, for each vector level
// this processor runs, handing every member to a sink that only counts (the pass alone) and
// to the query's ranking sink with a top-20 ranking.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/member_pass.hpp"
#include "get_matches/database/member_pass_body.hpp"
#include "get_matches/query/ranking_sink.hpp"

namespace {

using kinview::VectorLevel;

constexpr int pictures = 200000;

// A sink that keeps what it is handed (the hash's text among it) from being optimised away,
// and nothing else.
struct CountingSink {
    std::uint64_t* total;
    bool takes_members() const { return true; }
    void take(std::string_view, std::uint32_t fingerprint,
              const kinview::MemberValue& value) const {
        *total += value.match_sum + fingerprint + value.hash.size();
    }
};

std::string hex_hash(std::mt19937& random) {
    std::string hash;
    for (int k = 0; k < 64; ++k)
        hash += "0123456789abcdef"[random() % 16];
    return hash;
}

// Characters of one to four bytes, one hash in fifty with an escaped quote or backslash.
std::string text_hash(std::mt19937& random) {
    static const char* const pieces[] = {
        "a", "7", "\xc3\xa9", "\xce\xa9", "\xe6\x96\x87", "\xe3\x81\x82", "\xf0\x9f\x99\x82", "z"};
    std::string hash;
    const bool escaped = random() % 50 == 0;
    for (int k = 0; k < 64; ++k) {
        if (escaped && k == 20) {
            hash += random() % 2 == 0 ? "\\\"" : "\\\\";
        } else {
            hash += pieces[random() % 8];
        }
    }
    return hash;
}

struct Database {
    std::string path;
    std::string reference;  // the first hash, decoded (the escapes are not in the first one)
};

Database write_database(bool text) {
    std::mt19937 random(5);
    Database database;
    database.path = (std::filesystem::temp_directory_path() /
                     ("kinview_member_pass_bench_" + std::to_string(getpid()) +
                      (text ? "_text.json" : "_hex.json")))
                        .string();
    std::string contents = "{";
    for (int i = 0; i < pictures; ++i) {
        if (i != 0) contents += ',';
        std::string hash = text ? text_hash(random) : hex_hash(random);
        if (i == 0) {
            while (hash.find('\\') != std::string::npos)
                hash = text_hash(random);
            database.reference = hash;
        }
        contents += '"' + std::to_string(random() % 10000000) + "\":\"" + hash + '"';
    }
    contents += '}';
    std::ofstream(database.path, std::ios::binary) << contents;
    return database;
}

const Database& database(bool text) {
    static const Database hex = write_database(false);
    static const Database texts = write_database(true);
    return text ? texts : hex;
}

template <class MakeSink>
void run_pass(benchmark::State& state, MakeSink make_sink) {
    const auto level = static_cast<VectorLevel>(state.range(0));
    const bool text = state.range(1) != 0;
    if (!kinview::processor_runs(level)) {
        state.SkipWithError("this processor does not run the level");
        return;
    }
    state.SetLabel(std::string(kinview::vector_level_name(level)) + (text ? " text" : " hex"));
    const Database& db = database(text);
    kinview::PaddedText reference;
    reference.assign(db.reference);
    const kinview::ScanReference scan{reference.view(), kinview::is_ascii(reference.view())};
    kinview::StreamReader reader;
    if (!kinview::open_stream(reader, db.path)) {
        state.SkipWithError("cannot open the database");
        return;
    }
    kinview::MemberScratch scratch;
    for (auto _ : state) {
        kinview::PassWatch watch;
        const kinview::PassOutcome outcome =
            kinview::scan_members(level, reader, scan, watch, make_sink(reader), scratch);
        if (outcome != kinview::PassOutcome::complete) state.SkipWithError("the pass failed");
    }
    state.SetItemsProcessed(state.iterations() * pictures);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reader.opened.st_size));
}

void pass_counting(benchmark::State& state) {
    std::uint64_t total = 0;
    run_pass(state, [&](const kinview::StreamReader&) { return CountingSink{&total}; });
    benchmark::DoNotOptimize(total);
}

void pass_ranking_top_20(benchmark::State& state) {
    kinview::BoundedRanking ranking;
    run_pass(state, [&](const kinview::StreamReader& reader) {
        ranking =
            kinview::make_bounded_ranking(20, static_cast<std::uint64_t>(reader.opened.st_size));
        return kinview::RankingSink{&ranking};
    });
}

void levels_and_files(benchmark::internal::Benchmark* benchmark) {
    for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2, VectorLevel::avx512})
        for (const int text : {0, 1})
            benchmark->Args({static_cast<int>(level), text});
}

BENCHMARK(pass_counting)->Apply(levels_and_files)->Unit(benchmark::kMillisecond);
BENCHMARK(pass_ranking_top_20)->Apply(levels_and_files)->Unit(benchmark::kMillisecond);

// The databases are removed once the benchmarks have run.
struct RemoveDatabases {
    ~RemoveDatabases() {
        std::error_code ignored;
        for (const bool text : {false, true})
            std::filesystem::remove(database(text).path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const RemoveDatabases remove;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
