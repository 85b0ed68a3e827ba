// The index run's database read in the one streaming member pass, straight into compact
// arrays: the names back to back, and the hashes as symbols, two a byte while at most 16
// distinct symbols occur (a hex database), one a byte while at most 254 occur, of them at most
// 128 beyond ASCII, else two bytes a symbol. An ASCII character is its own symbol; each
// distinct code point beyond ASCII takes a symbol from 128 on of its own, in the order they
// first occur (the scoring only asks whether two symbols are equal). Neither the file's text
// nor a value tree is held.
//
// Contract: read_streamed_database answers only for what it proves: a file that the pass reads
// complete and unchanged, one JSON object whose every value is a string, its hashes holding at
// most 65534 distinct code points in all (written or escaped; a hash the pass hands over as
// written has its escapes decoded here), with fewer than 2^32 members, when the room it reserves
// (untouched, a few times the file's size in address space) can be had. For anything else (a
// fault, a value that is not a string, more distinct code points, an escape or a UTF-8
// sequence this decoding does not take, a lone surrogate among them) it returns false, and the
// caller loads the database with the exact loader, which reports what is wrong exactly as it
// always has. Repeated names keep their last value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "get_matches/database/member_pass.hpp"
#include "get_matches/index/large_array.hpp"
#include "get_matches/index/processing_order.hpp"

namespace kinview {

struct StreamedDatabase {
    std::size_t count = 0;  // members, then distinct names once repeats are resolved
    LargeArray<char> names;
    LargeArray<std::uint64_t> name_starts;  // count + 1
    LargeArray<std::uint32_t> fingerprints;
    LargeArray<std::uint8_t> symbols;
    LargeArray<std::uint64_t> hash_starts;  // in symbols, count + 1; empty with one_length
    bool one_length = false;                // every hash has `length` symbols
    std::uint64_t length = 0;
    bool one_byte_symbols = false;    // else two a byte, as codes; still set at two bytes
    bool two_byte_symbols = false;    // a little-endian uint16 a symbol
    std::array<bool, 256> present{};  // the symbols that the hashes hold
    // A file's byte's code while two symbols a byte; only ASCII ones, so that the bytes of a
    // UTF-8 sequence never pass for symbols.
    std::array<std::uint8_t, 256> code_of{};
    std::array<std::uint8_t, 128> high_code_of{};  // symbol 128 + j's code
    // Code points beyond ASCII and their symbols, by open addressing (0: a free slot): up to
    // 128 in a table of their own, the common case; past them all in one that grows, at most
    // half its slots taken, a slot's number the top `wide_shift` bits of a product.
    std::array<std::uint32_t, 256> high_code_points{};
    std::array<std::uint8_t, 256> high_symbols{};
    std::vector<std::uint32_t> wide_code_points;
    std::vector<std::uint16_t> wide_symbols_of;
    unsigned wide_shift = 0;
    unsigned high_count = 0;
    unsigned distinct = 0;  // symbols present
    // While two bytes a symbol, an ASCII symbol's dense number; those beyond ASCII follow.
    std::array<std::uint16_t, 128> ascii_rank{};
    unsigned ascii_count = 0;
    std::array<std::uint8_t, 16> byte_of_code{};  // a code's symbol
    std::array<std::uint16_t, 256> byte_pairs{};  // a byte of two codes as its two bytes
    unsigned codes = 0;
    bool refused = false;  // something the pass does not prove: the exact loader answers

    NameTable name_table() const { return {names.data, name_starts.data, count}; }
    // Writes hash i's symbols to `out`, one a byte, resized to its length (symbols of one
    // byte or packed two a byte only).
    void hash_text(std::size_t i, std::string& out) const;
    // Writes hash i's two-byte symbols to `out` as dense numbers below symbol_count().
    void wide_symbols(std::size_t i, std::vector<std::uint32_t>& out) const;
    std::uint32_t symbol_count() const { return distinct; }
    void prefetch_hash(std::size_t i) const;
    std::uint64_t hash_start(std::size_t i) const {
        return one_length ? i * length : hash_starts.data[i];
    }
    std::uint64_t hash_length(std::size_t i) const {
        return one_length ? length : hash_starts.data[i + 1] - hash_starts.data[i];
    }
};

// Whether the hashes can move into another order (order_hashes): of one length, each in whole
// bytes.
bool hashes_can_move(const StreamedDatabase& database);

// Moves the hashes, in place, into the order of `order` (file positions): hash order[c] goes to
// place c. The names stay where they are.
void order_hashes(StreamedDatabase& database, std::span<const std::uint32_t> order);

// The sink of the member pass that fills a StreamedDatabase.
struct StreamedDatabaseSink {
    StreamedDatabase* database = nullptr;

    bool takes_members() const { return true; }
    void take(std::string_view name, std::uint32_t fingerprint, const MemberValue& value) const;
};

extern template PassOutcome scan_members<StreamedDatabaseSink>(VectorLevel, StreamReader&,
                                                               const ScanReference&, PassWatch&,
                                                               StreamedDatabaseSink,
                                                               MemberScratch&);

// Reads the database at `path`; false where the exact loader must answer.
bool read_streamed_database(VectorLevel level, const std::string& path, StreamedDatabase& database);

}  // namespace kinview
