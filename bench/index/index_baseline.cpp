// The plain baseline of the index run: its loop taken literally, to measure the fast run
// against. Every group re-parses the database text, every pair makes a record, and every
// picture's list of n records is fully sorted before its first 20 are taken.
//   index_baseline DATABASE RESULT_FILE
// Lines come in processing order within a group and ties in ascending ord ID order (a stable
// sort of the lists), so its file is byte-for-byte the fast run's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/matching_positions.hpp"
#include "get_matches/database/match_list_json.hpp"
#include "get_matches/database/picture_database.hpp"

namespace {

using kinview::fail;
using kinview::MatchItem;
using kinview::Picture;

std::optional<std::uint64_t> numeric_value(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void sort_by_ord_id(kinview::PictureList& pictures) {
    std::sort(pictures.begin(), pictures.end(),
              [](const Picture& a, const Picture& b) { return a.ord_id < b.ord_id; });
}

void write_line(int descriptor, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(descriptor, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0)
            fail("Unable to write data to the file", kinview::describe_os_error(errno));
        if (written == 0) fail("Unable to write data to the file", "failed to write whole buffer");
        done += static_cast<std::size_t>(written);
    }
}

void run(const std::string& path, const std::string& result_file) {
    const kinview::PictureDatabase database = kinview::load_picture_database(path);
    if (!database.is_object) fail("Unable to parse JSON");
    // Loading decodes escapes in place, so the text to parse again is read a second time.
    const kinview::TextBuffer original = kinview::read_whole_file(path);
    kinview::PictureList entries = database.pictures;
    sort_by_ord_id(entries);

    // Stable sort by numeric value, then reversed.
    if (entries.size() >= 2) {
        for (const Picture& entry : entries) {
            if (!numeric_value(entry.ord_id)) fail("Ord ID is not a number");
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Picture& a, const Picture& b) {
            return *numeric_value(a.ord_id) < *numeric_value(b.ord_id);
        });
        std::reverse(entries.begin(), entries.end());
    }

    const int descriptor = ::open(result_file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (descriptor < 0) fail("Unable to open the result file", kinview::describe_os_error(errno));

    for (std::size_t start = 0; start < entries.size(); start += 30) {
        const std::size_t end = std::min(entries.size(), start + 30);
        kinview::PictureDatabase fresh =
            kinview::read_picture_database(kinview::make_text_buffer(original.view()));
        sort_by_ord_id(fresh.pictures);

        std::unordered_map<std::string, std::vector<MatchItem>> table;
        for (const Picture& candidate : fresh.pictures) {
            if (!kinview::has_string_hash(candidate)) continue;
            for (std::size_t p = start; p < end; ++p) {
                std::vector<MatchItem>& list = table[std::string(entries[p].ord_id)];
                if (!kinview::has_string_hash(entries[p])) fail("Hash is not string");
                list.push_back(
                    {std::string(candidate.ord_id),
                     kinview::count_matching_positions(entries[p].hash, candidate.hash)});
            }
        }
        for (std::size_t p = start; p < end; ++p) {
            const auto found = table.find(std::string(entries[p].ord_id));
            if (found == table.end()) continue;
            std::vector<MatchItem>& list = found->second;
            std::stable_sort(list.begin(), list.end(), [](const MatchItem& a, const MatchItem& b) {
                return a.match_sum > b.match_sum;
            });
            list.resize(std::min<std::size_t>(list.size(), 20));
            const std::string json = kinview::encode_match_list(list);
            std::string line(entries[p].ord_id);
            line += " - \"";
            for (char c : json) {
                if (c == '"' || c == '\\') line += '\\';
                line += c;
            }
            line += "\"\n";
            write_line(descriptor, line);
        }
    }
    ::close(descriptor);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATABASE RESULT_FILE\n", argv[0]);
        return 2;
    }
    try {
        run(argv[1], argv[2]);
    } catch (const kinview::Failure& failure) {
        std::fprintf(stderr, "Error: %s\n", kinview::failure_report(failure).c_str());
        return 101;
    }
    return 0;
}
