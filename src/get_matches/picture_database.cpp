#include "get_matches/picture_database.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "get_matches/failure.hpp"
#include "get_matches/json_reader.hpp"
#include "get_matches/utf8.hpp"

namespace kinview {

namespace {

// Names are short and lie in the padded text, so whole 8-byte words are loaded and the bytes
// past the name's end masked off; no byte-wise tail loop, no copy.
[[gnu::always_inline]] inline std::uint64_t hash_name_bits(std::string_view name) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ name.size();
    const char* p = name.data();
    std::size_t left = name.size();
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (std::rotl(hash, 29) ^ word) * 0xBF58476D1CE4E5B9ULL;
    }
    if (left != 0) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        word &= ~std::uint64_t{0} >> (64 - 8 * left);
        hash = (std::rotl(hash, 29) ^ word) * 0xBF58476D1CE4E5B9ULL;
    }
    // Final mix so that every input bit reaches the high bits, which pick the bitmap slot.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    return hash;
}

// The stored hash keeps the best-mixed bits.
[[gnu::always_inline]] inline std::uint32_t short_name_hash(std::string_view name) {
    return static_cast<std::uint32_t>(hash_name_bits(name) >> 32);
}

// Records the members of the top-level object; nested values are read (and checked) but
// nothing of them is kept.
struct PictureCollector {
    PictureList& pictures;
    NameHashList& name_hashes;
    bool is_object = false;
    int depth = 0;
    std::string_view pending_ord_id;

    void add(std::string_view hash) {
        pictures.push_back({pending_ord_id, hash});
        // hashed while the name is still in cache; the high bits serve best
        name_hashes.push_back(short_name_hash(pending_ord_id));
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

// A repeated name keeps its last occurrence. Names are first spread over a bitmap of 16 bits
// per picture; only the pictures whose bit is shared by another (true repeats and a few
// chance collisions) are sorted and compared. A database without repeats costs one linear
// pass and no sort of the whole.
void resolve_repeats(PictureList& pictures, std::span<const std::uint32_t> name_hashes) {
    const std::size_t count = pictures.size();
    if (count < 2) return;
    const std::size_t bit_count = std::max<std::size_t>(64, std::bit_ceil(count) * 16);
    const int shift = std::max(0, 32 - std::countr_zero(bit_count));
    std::vector<std::uint64_t> seen(bit_count / 64);
    std::vector<std::uint64_t> shared(bit_count / 64);
    auto slot = [&](std::size_t i) { return name_hashes[i] >> shift; };
    bool any_shared = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = slot(i);
        const std::uint64_t flag = std::uint64_t{1} << (bit & 63);
        if ((seen[bit >> 6] & flag) != 0) {
            shared[bit >> 6] |= flag;
            any_shared = true;
        }
        seen[bit >> 6] |= flag;
    }
    if (!any_shared) return;

    // Suspects sorted by hash, then name, then position: repeats end up side by side, and
    // the hash keeps most comparisons away from the text itself.
    struct Suspect {
        std::uint32_t hash;
        std::size_t index;
    };
    std::vector<Suspect> suspects;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = slot(i);
        if ((shared[bit >> 6] >> (bit & 63)) & 1) suspects.push_back({name_hashes[i], i});
    }
    std::sort(suspects.begin(), suspects.end(), [&](const Suspect& a, const Suspect& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        const std::string_view left = pictures[a.index].ord_id;
        const std::string_view right = pictures[b.index].ord_id;
        if (left != right) return left < right;
        return a.index < b.index;
    });
    std::vector<bool> dropped(count);
    bool any_dropped = false;
    for (std::size_t k = 0; k + 1 < suspects.size(); ++k) {
        if (suspects[k].hash == suspects[k + 1].hash &&
            pictures[suspects[k].index].ord_id == pictures[suspects[k + 1].index].ord_id) {
            dropped[suspects[k].index] = true;  // a later occurrence of the same name follows
            any_dropped = true;
        }
    }
    if (!any_dropped) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!dropped[i]) pictures[kept++] = pictures[i];
    }
    pictures.resize(kept);
}

}  // namespace

std::uint32_t name_hash(std::string_view name) {
    return short_name_hash(name);
}

void keep_last_occurrences(PictureDatabase& database) {
    resolve_repeats(database.pictures, database.name_hashes);
    database.name_hashes = {};
}

PictureDatabase read_picture_occurrences(TextBuffer text) {
    PictureDatabase database;
    database.text = std::move(text);
    // A member takes at least 6 bytes ("":"",), which bounds the list without regrowth.
    const std::size_t most_members = database.text.size / 6 + 1;
    database.pictures.reserve(most_members);
    database.name_hashes.reserve(most_members);
    PictureCollector collector{database.pictures, database.name_hashes, false, 0, {}};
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
        if (!utf8.valid) {
            fail("Unable to read the file content",
                 "stream did not contain valid UTF-8 (invalid data)");
        }
    }
    if (error) fail("Unable to parse JSON", describe_json_error(*error));
    database.is_object = collector.is_object;
    if (!database.is_object) {
        database.pictures.clear();
        database.name_hashes.clear();
    }
    return database;
}

PictureDatabase read_picture_database(TextBuffer text) {
    PictureDatabase database = read_picture_occurrences(std::move(text));
    keep_last_occurrences(database);
    return database;
}

PictureDatabase load_picture_database(const std::string& path) {
    return read_picture_database(read_whole_file(path));
}

PictureDatabase load_picture_occurrences(const std::string& path) {
    return read_picture_occurrences(read_whole_file(path));
}

}  // namespace kinview
