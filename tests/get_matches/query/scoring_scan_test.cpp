/*
 * Ranks one set of random two-letter hashes twice for each pairing of reference length and keep
 * size: by offering each picture with its byte-loop count, and through scan_ascii_pictures at a
 * vector level. Both ways fill a BestRecords, whose sorted contents become JSON text, so names,
 * scores and order are compared in one string. Records point into the picture list, so that list
 * is complete before the first scan and stays unchanged.
 */
#include "get_matches/query/scoring_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "get_matches/common/file_reading.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/database/match_list_json.hpp"

namespace kinview {
namespace {

std::string as_items(const std::vector<ScoredPicture>& records) {
    std::vector<MatchItem> items;
    for (const ScoredPicture& record : records) {
        items.push_back({std::string(record.picture->ord_id), record.match_sum});
    }
    return encode_match_list(items);
}

// Each scan kernel the processor runs against offering every picture scored by the plain byte loop,
// on hashes of mixed lengths around the block sizes (the masked last block included).
TEST(ScoringScan, KernelsAgreeWithPlainScoring) {
    std::mt19937 random(17);
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> hash_spans;
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        const std::size_t length = random() % 80;
        // Offsets rather than pointers, since text may move while it grows; views are made once
        // the buffer is final.
        hash_spans.emplace_back(text.size(), length);
        for (std::size_t k = 0; k < length; ++k)
            text += "ab"[random() % 2];
        names.push_back(std::to_string(i));
    }
    const TextBuffer buffer = make_text_buffer(text);
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < names.size(); ++i) {
        pictures.push_back({names[i], std::string_view(buffer.bytes.get() + hash_spans[i].first,
                                                       hash_spans[i].second)});
    }
    pictures.push_back({"not a string", {}});
    // Against a reference of only 'a', length 0 scores every hash 0, so order then rests on ties
    // alone.
    for (const std::size_t reference_length : {0, 5, 16, 31, 32, 47, 70}) {
        const TextBuffer reference = make_text_buffer(std::string(reference_length, 'a'));
        // 700 exceeds the number of pictures, so nothing is dropped; 1 and 20 force a choice among
        // many equal scores.
        for (const std::size_t keep : {1, 20, 700}) {
            BestRecords plain{keep, {}, 0};
            for (const Picture& picture : pictures) {
                if (!has_string_hash(picture)) continue;
                plain.offer({count_equal_bytes_plain(reference.bytes.get(), picture.hash.data(),
                                                     std::min(reference.size, picture.hash.size())),
                             &picture});
            }
            const std::string expected = as_items(plain.take_sorted());
            for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2}) {
                if (!processor_runs(level)) continue;
                BestRecords scanned{keep, {}, 0};
                scan_ascii_pictures(level, pictures, reference.view(), scanned);
                EXPECT_EQ(as_items(scanned.take_sorted()), expected)
                    << static_cast<int>(level) << " " << reference_length << " " << keep;
            }
        }
    }
}

}  // namespace
}  // namespace kinview
