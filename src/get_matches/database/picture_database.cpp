#include "get_matches/database/picture_database.hpp"

#include <algorithm>
#include <cstdint>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/json_reader.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"

namespace kinview {

namespace {

// The name of a value outside an object (dropped with it): a fingerprint loads a whole word.
constexpr char no_ord_id[8] = {};

// Records the members of the top-level object; nested values are read (and checked) but
// nothing of them is kept.
struct PictureCollector {
    PictureList& pictures;
    OrdIdFingerprints& fingerprints;
    bool is_object = false;
    int depth = 0;
    std::string_view pending_ord_id{no_ord_id, 0};

    void add(std::string_view hash) {
        pictures.push_back({pending_ord_id, hash});
        // taken while the name is still in cache
        fingerprints.push_back(name_fingerprint(pending_ord_id));
    }
    void add_other_value() {
        if (depth == 1) add({});
    }
    void begin_object() {
        if (depth == 0) is_object = true;
        add_other_value();
        ++depth;
    }
    void begin_array() {
        add_other_value();
        ++depth;
    }
    void end_object() { --depth; }
    void end_array() { --depth; }
    void key(std::string_view name) {
        if (depth == 1) pending_ord_id = name;
    }
    void string_value(std::string_view text) {
        if (depth == 1) add(text);
    }
    void number(const JsonNumber&) { add_other_value(); }
    void boolean(bool) { add_other_value(); }
    void null() { add_other_value(); }
};

constexpr std::string_view utf8_fault = "stream did not contain valid UTF-8 (invalid data)";

// The reading decodes escapes in place, which moves the bytes after them, so the place of a
// UTF-8 fault is looked for in the file as it was, read once more; only a failed read takes
// that. The place is the first byte of the first invalid sequence, counted as the JSON
// reader counts places. A file that changed meanwhile leaves the failure without a place.
PictureDatabase read_file_placing_utf8_fault(const std::string& path,
                                             PictureDatabase (*read)(TextBuffer)) {
    try {
        return read(read_whole_file(path));
    } catch (Failure& failure) {
        if (failure.detail != utf8_fault) throw;
        Utf8Check utf8;
        TextBuffer again;
        try {
            again = read_whole_file(path);
            utf8 = check_utf8(again.view());
        } catch (const Failure&) {
        }
        if (!utf8.valid) {
            const std::string_view before = again.view().substr(0, utf8.valid_up_to);
            const std::size_t feed = before.rfind('\n');
            failure.line = 1 + static_cast<std::uint64_t>(std::ranges::count(before, '\n'));
            failure.column = before.size() - (feed == std::string_view::npos ? 0 : feed + 1) + 1;
        }
        throw;
    }
}

}  // namespace

PictureDatabase read_picture_occurrences(TextBuffer text) {
    PictureDatabase database;
    database.text = std::move(text);
    // A member takes at least 6 bytes ("":"",), which bounds the list without regrowth.
    const std::size_t most_members = database.text.size / 6 + 1;
    database.pictures.reserve(most_members);
    database.ord_id_fingerprints.reserve(most_members);
    PictureCollector collector{database.pictures, database.ord_id_fingerprints};
    bool strings_ascii = true;
    const auto error =
        read_json(database.text.bytes.get(), database.text.size, collector, strings_ascii);
    // The UTF-8 check belongs to reading, so it outranks any parse error. An ASCII text needs
    // no separate pass: the parse has already seen every byte. Decoding escapes in place
    // keeps well-formed text well-formed and malformed text malformed, so checking after the
    // parse gives the verdict the raw file would.
    database.is_ascii = strings_ascii && !error;  // a raw-ASCII file may escape é
    if (error || !strings_ascii) {
        const Utf8Check utf8 = check_utf8(database.text.view());
        if (!utf8.valid) fail("Unable to read the file content", std::string(utf8_fault));
    }
    if (error) {
        fail_at("Unable to parse JSON", describe_json_error(*error), error->line, error->column);
    }
    database.is_object = collector.is_object;
    if (!database.is_object) {
        database.pictures.clear();
        database.ord_id_fingerprints.clear();
    }
    return database;
}

PictureDatabase read_picture_database(TextBuffer text) {
    PictureDatabase database = read_picture_occurrences(std::move(text));
    keep_last_occurrences(database);
    return database;
}

PictureDatabase load_picture_database(const std::string& path) {
    return read_file_placing_utf8_fault(path, read_picture_database);
}

PictureDatabase load_picture_occurrences(const std::string& path) {
    return read_file_placing_utf8_fault(path, read_picture_occurrences);
}

}  // namespace kinview
