// Runs one whole-database index, or one shard of it, as the command line's index mode does:
//   index_bench_driver DATABASE RESULT_FILE [K/N]
// A failure report goes to standard error and the exit status is 101.
//
// KINVIEW_BENCH_VECTOR_LEVEL=avx2 or =portable runs the kernels of that level on a processor
// that has a higher one (a higher level than the processor has is ignored). Only this driver
// reads the variable; kinview itself has none.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/index/index_all_pictures.hpp"

int main(int argc, char** argv) {
    kinview::IndexShard shard;
    if (argc == 4) {
        const std::string text = argv[3];
        const std::size_t slash = text.find('/');
        if (slash != std::string::npos) {
            shard.number = std::strtoull(text.c_str(), nullptr, 10);
            shard.count = std::strtoull(text.c_str() + slash + 1, nullptr, 10);
        }
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE RESULT_FILE [K/N]\n", argv[0]);
        return 2;
    }
    if (const char* level = std::getenv("KINVIEW_BENCH_VECTOR_LEVEL")) {
        for (const kinview::VectorLevel candidate :
             {kinview::VectorLevel::portable, kinview::VectorLevel::avx2,
              kinview::VectorLevel::avx512}) {
            if (std::string_view(level) == kinview::vector_level_name(candidate)) {
                kinview::cap_vector_level(candidate);
            }
        }
    }
    try {
        kinview::index_all_pictures(argv[1], argv[2], shard, kinview::IndexProgress{});
    } catch (const kinview::Failure& failure) {
        std::fprintf(stderr, "Error: %s\n", kinview::failure_report(failure).c_str());
        return 101;
    }
    return 0;
}
