// Runs one whole-database index, as the command line's index mode does:
//   index_bench_driver DATABASE RESULT_FILE
// A failure report goes to standard error and the exit status is 101.
#include <cstdio>

#include "get_matches/common/failure.hpp"
#include "get_matches/index/index_all_pictures.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATABASE RESULT_FILE\n", argv[0]);
        return 2;
    }
    try {
        kinview::index_all_pictures(argv[1], argv[2]);
    } catch (const kinview::Failure& failure) {
        std::fprintf(stderr, "Error: %s\n", kinview::failure_report(failure).c_str());
        return 101;
    }
    return 0;
}
