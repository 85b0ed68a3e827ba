// get_matches over arbitrary database bytes and references, against a plain model: read the
// tree, look the reference up, score every string member by decoded code points, stable-sort,
// cut, encode. The database reaches get_matches as a real file (an in-memory one, opened by
// its /proc path), so the whole query path runs.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "fuzz/reference_model.hpp"
#include "get_matches/common/failure.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/json_value.hpp"
#include "get_matches/query/get_matches.hpp"

namespace kinview::fuzz {

namespace {

// Both references may be set at once; the model then goes by the ord ID and ignores the file hash.
struct Query {
    std::optional<std::string> ord_id;
    std::optional<std::string> file_hash;
    std::uint64_t top_n = 0;
};

// A text result or a failure report, whichever the query ends with.
struct Outcome {
    // Exactly one of the two is set once a query has ended; describe relies on that when it reads
    // the failure because there is no text.
    std::optional<std::string> text;
    std::optional<Failure> failure;
};

std::string describe(const Outcome& outcome) {
    if (outcome.text) return "text " + *outcome.text;
    return "failure " + failure_report(*outcome.failure);
}

Outcome failed(std::string message, std::string detail = {}) {
    return {std::nullopt, Failure{std::move(message), std::move(detail)}};
}

// The order of the steps decides which failure is expected: encoding first, then JSON syntax, then
// the reference. A database that does not parse is therefore reported as such even when the query
// names no reference at all.
Outcome model(std::string_view database, const Query& query) {
    if (!check_utf8(database).valid) {
        return failed("Unable to read the file content",
                      "stream did not contain valid UTF-8 (invalid data)");
    }
    const JsonParse parse = parse_json(database);
    if (parse.error) return failed("Unable to parse JSON", describe_json_error(*parse.error));
    const JsonValue& tree = parse.value;

    std::string reference;
    if (query.ord_id) {
        const JsonValue* stored = find_member(tree, *query.ord_id);
        // An ord ID that is not found is a successful query with an empty list, while one whose
        // value is not a string is a failure.
        if (stored == nullptr) return {"[]", std::nullopt};
        if (stored->kind != JsonKind::string) return failed("Hash is not string");
        reference = stored->string;
    } else if (query.file_hash) {
        reference = *query.file_hash;
    } else {
        return failed("No ord ID or file hash provided");
    }

    std::vector<std::pair<std::string, std::uint64_t>> list;
    if (tree.kind == JsonKind::object) {
        for (const auto& [name, value] : tree.members) {
            // Members without a string value are left out rather than scored 0. The member that
            // supplied the reference is not skipped, so it is listed too.
            if (value.kind != JsonKind::string) continue;
            list.emplace_back(name, plain_matching_positions(reference, value.string));
        }
    }
    // Stability keeps equal scores in the order of the tree's members: a with 3, b with 5 and c
    // with 3 come out as b, a, c.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Cuts only when the count is below the list's size, so resize never pads the list and the
    // cast cannot lose bits, even for the largest count. A count of 0 leaves an empty list.
    if (query.top_n < list.size()) list.resize(static_cast<std::size_t>(query.top_n));
    return {plain_match_list_json(list), std::nullopt};
}

// Selectors 250 to 255 pick one of the six extremes, so 250 gives the largest value and 255 gives
// 1000. The others give 0 to 11: 249 becomes 9.
std::uint64_t count_from(unsigned char selector) {
    // Mostly counts around the size of a small database, sometimes the extremes callers pass.
    constexpr std::uint64_t extremes[] = {std::numeric_limits<std::uint64_t>::max(),
                                          std::numeric_limits<std::uint64_t>::max() - 1,
                                          std::uint64_t{1} << 63,
                                          std::uint64_t{1} << 32,
                                          2147483647,
                                          1000};
    if (selector >= 250) return extremes[selector - 250];
    return selector % 12;
}

}  // namespace

// The file is created on the first call and stays open, so each call returns the same path and
// replaces what an earlier caller would read through it.
std::string database_file(std::string_view contents) {
    static const int file = memfd_create("fuzz_database", MFD_CLOEXEC);
    require(file >= 0, "no in-memory file");
    // Without this, contents shorter than the previous ones would keep the old tail.
    require(ftruncate(file, 0) == 0, "cannot empty the in-memory file");
    std::size_t written = 0;
    while (written < contents.size()) {
        // pwrite may take only part of the bytes, so the loop goes on from the offset reached; a
        // result of 0 or below ends the check instead of looping forever.
        const ssize_t now = pwrite(file, contents.data() + written, contents.size() - written,
                                   static_cast<off_t>(written));
        require(now > 0, "cannot fill the in-memory file");
        written += static_cast<std::size_t>(now);
    }
    return "/proc/self/fd/" + std::to_string(file);
}

// The bytes 2, 5, "ab", 0xFF, "{}" give mode 2, count 5, reference "ab" and database "{}". The
// database part is not checked for UTF-8 here, and both texts are views into `input`.
std::optional<QueryInput> split_query_input(std::string_view input) {
    if (input.size() < 2) return std::nullopt;
    const auto mode = static_cast<unsigned char>(input[0]);
    const auto count = static_cast<unsigned char>(input[1]);
    input.remove_prefix(2);
    // The byte 0xFF never occurs in UTF-8, so it cannot cut a valid reference short. Without one,
    // the rest of the input is the reference and the database is empty.
    const std::size_t separator = std::min(input.find('\xFF'), input.size());
    const std::string_view reference_text = input.substr(0, separator);
    if (!check_utf8(reference_text).valid) return std::nullopt;
    return QueryInput{mode, count, reference_text,
                      separator < input.size() ? input.substr(separator + 1) : std::string_view{}};
}

// Builds one query from the input, then runs the model and get_matches on the same database and
// compares text with text or failure with failure. Input that cannot be split is passed over.
void check_get_matches(std::string_view input) {
    const std::optional<QueryInput> parts = split_query_input(input);
    if (!parts) return;
    const unsigned char mode = parts->mode;
    const std::uint64_t top_n = count_from(parts->count);
    const std::string_view reference_text = parts->reference_text;
    const std::string_view database = parts->database;

    Query query;
    query.top_n = top_n;
    // Bit 0 sets the ord ID and bit 1 the file hash, independently. With bit 2 also set, the bits
    // above it choose a member: mode 13 over three members takes index 1, the second name.
    if ((mode & 1) != 0) {
        query.ord_id = std::string(reference_text);
        // Often a name the database holds, which the fuzzer would rarely guess.
        if ((mode & 4) != 0 && check_utf8(database).valid) {
            const JsonParse parse = parse_json(database);
            // A tree without members keeps the reference text as ord ID, which also keeps the
            // remainder below from dividing by zero.
            if (!parse.error && !parse.value.members.empty()) {
                query.ord_id = parse.value.members[(mode >> 3) % parse.value.members.size()].name;
            }
        }
    }
    if ((mode & 2) != 0) query.file_hash = std::string(reference_text);

    const Outcome expected = model(database, query);
    Outcome actual;
    try {
        // Only a Failure counts as an outcome to compare; any other exception leaves the check.
        actual.text = get_matches(database_file(database), query.ord_id, query.file_hash, top_n);
    } catch (const Failure& failure) {
        actual.failure = failure;
    }
    // The expected side decides what is compared. If text is expected, a failure leaves
    // `actual.text` unset and so unequal; if a failure is expected, both its message and its
    // detail must match.
    const bool same = expected.text ? actual.text == expected.text
                                    : actual.failure &&
                                          actual.failure->message == expected.failure->message &&
                                          actual.failure->detail == expected.failure->detail;
    require(same, "get_matches gave " + describe(actual) + ", expected " + describe(expected));
}

}  // namespace kinview::fuzz
