// Eight threads call get_matches_c at once, each on a database of its own, and every call
// must return its own database's ranking: the library shares no state between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "kinview.h"
#include "support/scratch_folder.hpp"

namespace kinview_test {

using kinview::test_support::ScratchFolder;
namespace {

constexpr int thread_count = 8;
constexpr int rounds = 25;
constexpr std::size_t hash_length = 64;

// Database `t` has 40 + t pictures; picture j's hash is j a's followed by b's, so against
// another picture k it scores hash_length - |j - k|, and against all a's it scores j.
struct Database {
    std::string path;
    std::vector<std::string> ord_ids;  // ascending, which is also byte-wise order
};

// Texts here are built with +=: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
std::string ord_id_of(int t, const std::string& picture) {
    std::string ord_id = "t";
    ord_id += std::to_string(t);
    ord_id += '-';
    ord_id += picture;
    return ord_id;
}

std::string picture_hash(std::size_t a_count) {
    return std::string(a_count, 'a') + std::string(hash_length - a_count, 'b');
}

Database write_database(const ScratchFolder& folder, int t) {
    Database database;
    std::string json = "{";
    for (int j = 0; j < 40 + t; ++j) {
        std::string number = j < 10 ? "0" : "";
        number += std::to_string(j);
        std::string ord_id = ord_id_of(t, number);
        json += '"';
        json += ord_id;
        json += "\":\"";
        json += picture_hash(static_cast<std::size_t>(j));
        json += "\",";
        database.ord_ids.push_back(std::move(ord_id));
    }
    json += '"';
    json += ord_id_of(t, "x");  // a picture without a string hash
    json += "\":5}";
    database.path = folder.write("pictures-" + std::to_string(t) + ".json", json);
    return database;
}

// The ranking by score, highest first, ties in ascending ord ID order, cut to top_n.
std::string expected_ranking(const Database& database, int reference, bool against_all_as,
                             std::size_t top_n) {
    std::vector<std::pair<int, std::size_t>> scored;  // (score, index)
    for (std::size_t j = 0; j < database.ord_ids.size(); ++j) {
        const int k = static_cast<int>(j);
        const int score =
            against_all_as ? k : static_cast<int>(hash_length) - std::abs(k - reference);
        scored.emplace_back(score, j);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    scored.resize(std::min(top_n, scored.size()));
    std::string json = "[";
    for (const auto& [score, j] : scored) {
        if (json.size() > 1) json += ',';
        json += R"({"ord_id":")" + database.ord_ids[j] + R"(","match_sum":)" +
                std::to_string(score) + "}";
    }
    return json + "]";
}

std::string take(char* block) {
    if (block == nullptr) return "(null)";
    std::string text = block;
    std::free(block);
    return text;
}

TEST(ConcurrentCalls, EachThreadGetsItsOwnDatabasesRanking) {
    ScratchFolder folder;
    std::vector<Database> databases;
    for (int t = 0; t < thread_count; ++t)
        databases.push_back(write_database(folder, t));

    std::vector<std::vector<std::string>> mismatches(thread_count);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            const Database& database = databases[static_cast<std::size_t>(t)];
            const std::string all_as(hash_length, 'a');
            const std::string whole = expected_ranking(database, 0, true, database.ord_ids.size());
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                const int reference = (round * 7 + t) % static_cast<int>(database.ord_ids.size());
                const std::string by_ord_id = expected_ranking(database, reference, false, 5);
                const char* path = database.path.c_str();
                const char* ord_id = database.ord_ids[static_cast<std::size_t>(reference)].c_str();
                std::string got = take(get_matches_c(path, "", all_as.c_str(), -1));
                if (got != whole) mismatches[t].push_back(got);
                got = take(get_matches_c(path, ord_id, "", 5));
                if (got != by_ord_id) mismatches[t].push_back(got);
            }
            // A failing call writes its report while the other threads keep querying.
            const std::string bad = ord_id_of(t, "x");
            if (get_matches_c(database.path.c_str(), bad.c_str(), "", 5) != nullptr) {
                mismatches[t].push_back("a result for a picture without a string hash");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < thread_count; ++t) {
        EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": " << mismatches[t].front();
    }
}

}  // namespace
}  // namespace kinview_test
