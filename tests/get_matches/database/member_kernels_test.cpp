// The member pass's kernels of every vector level against their plain twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "get_matches/database/member_kernels.hpp"
#include "get_matches/database/text_blocks_portable.hpp"
#include "support/test_texts.hpp"

namespace kinview {
namespace {

using test_support::padded;

// The AVX-512 level's short reference is a vector register, and a function without that level
// would take it back from load_short by another calling convention: it is loaded and used
// inside a function of the level, as the walk does.
KINVIEW_TARGET_AVX512 std::uint64_t count_equal_short_avx512(const char* a, const char* b,
                                                             std::size_t length) {
    return Avx512MemberKernels::count_equal_short(Avx512MemberKernels::load_short(a), b, length);
}

template <class Kernels>
std::uint64_t count_equal_short(const char* a, const char* b, std::size_t length) {
    if constexpr (std::is_same_v<Kernels, Avx512MemberKernels>) {
        return count_equal_short_avx512(a, b, length);
    } else {
        return Kernels::count_equal_short(Kernels::load_short(a), b, length);
    }
}

TEST(MemberKernels, AgreeWithThePlainLoops) {
    std::mt19937 random(5);
    // With the neighbours of the special bytes, and bytes that differ from them in the top bit
    // alone, which a word's byte tests must not take for them.
    const std::string alphabet = "ab\"\\\x01\x1f\x20\x7f\x80\xff\x21\x23\x5b\x5d\xa2\xdc\x9f\xa0";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 150;
        for (std::size_t i = 0; i < length; ++i) {
            text += random() % 8 == 0 ? alphabet[random() % alphabet.size()]
                                      : static_cast<char>('a' + random() % 3);
        }
        std::string other = text;
        for (char& c : other) {
            if (random() % 3 == 0) c = static_cast<char>('a' + random() % 3);
            if (random() % 9 == 0) c = static_cast<char>(c ^ 0x80);
        }
        const std::vector<char> a = padded(text);
        const std::vector<char> b = padded(other);
        const std::size_t count_length = random() % (length + 1);
        const char* plain_end = find_plain_end_plain(a.data());
        const std::uint64_t plain_mask = special_mask64_plain(a.data());
        const std::uint64_t plain_count =
            count_equal_prefix_plain(a.data(), b.data(), count_length);
        const std::uint64_t plain_short_count =
            count_equal_prefix_plain(a.data(), b.data(), std::min<std::size_t>(count_length, 64));
        auto check = [&](auto kernels, const char* level) {
            using Kernels = decltype(kernels);
            EXPECT_EQ(Kernels::find_plain_end(a.data()), plain_end) << level << ": " << text;
            EXPECT_EQ(Kernels::special_mask64(a.data()), plain_mask) << level << ": " << text;
            EXPECT_EQ(Kernels::count_equal_prefix(a.data(), b.data(), count_length), plain_count)
                << level << ": " << text;
            EXPECT_EQ(count_equal_short<Kernels>(a.data(), b.data(), count_length),
                      plain_short_count)
                << level << ": " << text;
        };
        check(PortableMemberKernels{}, "portable");
        if (processor_runs(VectorLevel::avx2)) check(Avx2MemberKernels{}, "avx2");
        if (processor_runs(VectorLevel::avx512)) check(Avx512MemberKernels{}, "avx512");
    }
}

// The block masks that the closing quotes are indexed from: quotes, the bytes no plain string
// holds (alone or only noted), and the bytes inside strings.
TEST(MemberKernels, BlockMasksAgreeWithThePlainLoops) {
    std::mt19937_64 random(11);
    const std::string alphabet = "a\"\"\"\\:,\n\x01\x1f\x20\x7f\x80\xff\xa2\xdc\x21\x5d";
    for (int round = 0; round < 3000; ++round) {
        std::string text(64, 'a');
        for (char& c : text)
            if (random() % 4 == 0) c = alphabet[random() % alphabet.size()];
        const std::vector<char> a = padded(text);
        const BlockMasks plain = block_masks_plain(a.data());
        const std::uint64_t word = random() >> (random() % 64);
        auto check = [&](auto kernels, const char* level) {
            using Kernels = decltype(kernels);
            const BlockMasks masks = Kernels::block_masks(a.data());
            EXPECT_EQ(masks.quotes, plain.quotes) << level << ": " << text;
            EXPECT_EQ(masks.unplain, plain.unplain) << level << ": " << text;
            typename Kernels::Unplain seen;
            Kernels::start_unplain(seen, a.data());
            EXPECT_EQ(Kernels::quote_mask64(a.data(), seen), plain.quotes) << level;
            EXPECT_EQ(Kernels::any_unplain(seen), plain.unplain != 0) << level << ": " << text;
            EXPECT_EQ(Kernels::inside_strings(word), inside_strings_plain(word)) << level;
        };
        check(PortableMemberKernels{}, "portable");
        if (processor_runs(VectorLevel::avx2)) check(Avx2MemberKernels{}, "avx2");
        if (processor_runs(VectorLevel::avx512)) check(Avx512MemberKernels{}, "avx512");
    }
}

// The portable text blocks' masks and name ends against the plain ones, over every byte value,
// so that no byte is taken for a neighbour of its or for the same byte without its top bit.
TEST(MemberKernels, PortableTextBlocksAgreeWithThePlainBlocks) {
    using text_blocks::PlainTextBlocks;
    using text_blocks::PortableTextBlocks;
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        // Some rounds with few special bytes, so that a name runs past its 32 bytes.
        const unsigned one_in = round % 4 == 0 ? 60 : 3;
        std::string text(48, 'a');
        for (char& c : text) {
            c = random() % one_in == 0 ? static_cast<char>(random() % 256) : "au"[random() % 2];
        }
        const std::vector<char> q = padded(text);
        const text_blocks::TextBlockMasks plain = PlainTextBlocks::classify(q.data());
        const text_blocks::TextBlockMasks portable = PortableTextBlocks::classify(q.data());
        EXPECT_EQ(portable.stops, plain.stops) << text;
        EXPECT_EQ(portable.backslashes, plain.backslashes) << text;
        EXPECT_EQ(portable.starts, plain.starts) << text;
        EXPECT_EQ(portable.before_u, plain.before_u) << text;
        EXPECT_EQ(PortableTextBlocks::name_end(q.data()), text_blocks::plain_name_end(q.data()))
            << text;
    }
}

}  // namespace
}  // namespace kinview
