#include "get_matches/common/padded_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "get_matches/common/padding.hpp"

namespace kinview {
namespace {

struct PaddedCase {
    const char* what;
    std::size_t first;   // the length of the text the room held before
    std::size_t second;  // the length of the text it holds then
};

// A room used again, smaller, larger or in huge pages, holds the new text followed by zeroes,
// whatever stood there before: making room clears nothing, so the padding must be written.
TEST(PaddedText, HoldsTheTextFollowedByZeroPaddingWhateverTheRoomHeldBefore) {
    const std::vector<PaddedCase> cases = {
        {.what = "shorter in the same room", .first = 300, .second = 10},
        {.what = "empty after a text", .first = 40, .second = 0},
        {.what = "longer, a new room", .first = 10, .second = 5000},
        {.what = "large memory, then shorter", .first = 3 << 20, .second = (3 << 20) - 1000},
    };
    for (const PaddedCase& c : cases) {
        PaddedText padded;
        padded.assign(std::string(c.first, 'x'));
        // Through make_room and set_size, as a reader that writes in place does.
        char* const room = padded.make_room(c.second);
        std::memset(room, 'y', c.second);
        padded.set_size(c.second);
        EXPECT_EQ(padded.view(), std::string(c.second, 'y')) << c.what;
        const std::string zeroes(text_padding, '\0');
        EXPECT_EQ(std::string(padded.view().data() + c.second, text_padding), zeroes) << c.what;
        // And through assign, over what set_size left.
        padded.assign(std::string(c.second / 2, 'z'));
        EXPECT_EQ(padded.view(), std::string(c.second / 2, 'z')) << c.what;
        EXPECT_EQ(std::string(padded.view().data() + c.second / 2, text_padding), zeroes) << c.what;
    }
}

}  // namespace
}  // namespace kinview
