// The line feed count of every vector level against a plain count.
#include "get_matches/common/line_feeds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "support/vector_levels.hpp"

namespace kinview {
namespace {

using test_support::levels_to_test;

// Texts of every size around the kernels' 32- and 64-byte steps and of some larger ones, with line
// feeds at random places, as dense as every byte and as sparse as none; each text ends where its
// memory ends, so that a kernel reading past it stops the test under the address checker.
TEST(LineFeeds, CountsAsThePlainCountAtEverySize) {
    std::mt19937 random(7);
    for (const int density : {0, 1, 8, 64, 256}) {
        // past 300 bytes, sizes around the portable count's 255 steps of 64 bytes
        for (std::size_t size = 0; size < 16400; size = size < 300 ? size + 1 : size + 4019) {
            const std::unique_ptr<char[]> text(new char[size]);
            std::uint64_t expected = 0;
            std::size_t last = size;
            for (std::size_t i = 0; i < size; ++i) {
                const bool feed = density == 1 || (density != 0 && random() % density == 0);
                text[i] = feed ? '\n' : static_cast<char>("a\r\t\x0B\x8A"[random() % 5]);
                if (feed) {
                    ++expected;
                    last = i;
                }
            }
            EXPECT_EQ(last_line_feed(text.get(), size), last) << size;
            for (const VectorLevel level : levels_to_test()) {
                EXPECT_EQ(count_line_feeds(level, text.get(), size), expected)
                    << vector_level_name(level) << ", " << size << " bytes, density " << density;
            }
        }
    }
}

}  // namespace
}  // namespace kinview
