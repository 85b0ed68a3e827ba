// get_matches_c: the C entry point of libkinview.
//
// Contract: checks the three argument strings for UTF-8 in the order path, ord ID, file hash
// before anything else; an empty ord ID or file hash is absent; top_n is widened by sign
// extension. The match list JSON comes back in a malloc'd block of exactly its length plus one
// NUL byte, which the caller frees. Any failure writes its report as one line to standard
// error and returns NULL; no exception leaves this file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/query/get_matches.hpp"
#include "kinview.h"

namespace {

// `message` names the argument in the failure report.
std::string_view checked_argument(const char* text, const char* message) {
    // A null pointer breaks the calling contract; reporting it beats crashing the caller.
    if (text == nullptr) kinview::fail(message, "null pointer");
    const std::string_view value{text};
    const kinview::Utf8Check check = kinview::check_utf8(value);
    if (!check.valid) kinview::fail(message, kinview::describe_utf8_error(check));
    return value;
}

// C callers have no absent string, so the empty one stands for it.
std::optional<std::string> optional_argument(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return std::string{value};
}

// The text as it is encoded, gathered straight into the block the caller receives, so that a
// large result is not held twice.
struct CHeapText {
    char* block = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    CHeapText() = default;
    CHeapText(const CHeapText&) = delete;
    CHeapText& operator=(const CHeapText&) = delete;
    ~CHeapText() { std::free(block); }

    void append(std::string_view piece) {
        if (capacity - size < piece.size() + 1) {
            const std::size_t wanted = std::max(size + piece.size() + 1, 2 * capacity);
            void* grown = std::realloc(block, wanted);
            if (grown == nullptr) throw std::bad_alloc{};
            block = static_cast<char*>(grown);
            capacity = wanted;
        }
        if (piece.empty()) return;  // an empty view may have no data at all
        std::memcpy(block + size, piece.data(), piece.size());
        size += piece.size();
    }

    // The block trimmed to the text and its NUL byte, now the caller's.
    char* release() {
        append({});
        block[size] = '\0';
        if (void* trimmed = std::realloc(block, size + 1); trimmed != nullptr) {
            block = static_cast<char*>(trimmed);
        }
        return std::exchange(block, nullptr);
    }
};

// The form of failure_report, written without allocating so that it still works when memory
// ran out. One fprintf holds the stream lock, so reports of concurrent calls do not mix.
void write_report(const char* message, const char* detail) {
    if (detail[0] == '\0') {
        std::fprintf(stderr, "%s\n", message);
    } else {
        std::fprintf(stderr, "%s: %s\n", message, detail);
    }
}

}  // namespace

extern "C" char* get_matches_c(const char* path_to_json, const char* ord_id, const char* file_hash,
                               int top_n) {
    try {
        const std::string_view path = checked_argument(path_to_json, "Invalid json file string");
        const std::string_view ord = checked_argument(ord_id, "Invalid ord ID string");
        const std::string_view hash = checked_argument(file_hash, "Invalid file hash string");
        // Sign extension: -1 becomes 2^64 - 1, which keeps every record.
        const auto count = static_cast<std::uint64_t>(static_cast<std::int64_t>(top_n));
        CHeapText text;
        const kinview::TextPieces pieces = [&text](std::string_view piece) { text.append(piece); };
        // A file hash goes straight into the padded memory that the query scores against, so
        // that a long one is held once beside the caller's; an ord ID's hash leaves it unused.
        kinview::PaddedText padded;
        const bool by_hash = ord.empty() && !hash.empty();
        if (by_hash) padded.assign(hash);
        kinview::get_matches_in_pieces(std::string{path}, optional_argument(ord),
                                       by_hash ? &padded : nullptr, count, pieces);
        return text.release();
    } catch (const kinview::Failure& failure) {
        write_report(failure.message.c_str(), failure.detail.c_str());
    } catch (const std::bad_alloc&) {
        write_report("Out of memory", "");
    } catch (const std::exception& error) {
        write_report("Unexpected failure", error.what());
    } catch (...) {
        write_report("Unexpected failure", "");
    }
    return nullptr;
}
