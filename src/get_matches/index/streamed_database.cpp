// The member pass compiled for the index's sink, so that laying a member into the arrays is
// inlined into the pass's loops.
#include "get_matches/index/streamed_database.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "get_matches/common/large_memory.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/database/member_pass_body.hpp"
#include "get_matches/database/repeated_ord_ids.hpp"
#include "get_matches/database/stream_reader.hpp"

namespace kinview {

namespace {

constexpr std::uint8_t no_code = 0xFF;

std::uint8_t nibble_at(const std::uint8_t* packed, std::uint64_t at) {
    return static_cast<std::uint8_t>(packed[at / 2] >> (4 * (at % 2)) & 15);
}

// Written in order, from a hash's first symbol: an even place clears its byte's other half.
void put_nibble(std::uint8_t* packed, std::uint64_t at, std::uint8_t code) {
    std::uint8_t& byte = packed[at / 2];
    byte = at % 2 == 0 ? code : static_cast<std::uint8_t>(byte | code << 4);
}

// Keeps the byte's other half.
void replace_nibble(std::uint8_t* packed, std::uint64_t at, std::uint8_t code) {
    std::uint8_t& byte = packed[at / 2];
    const unsigned shift = 4 * (at % 2);
    byte = static_cast<std::uint8_t>((byte & ~(15u << shift)) | unsigned{code} << shift);
}

// A seventeenth distinct symbol: each of the first `total` symbols becomes its own byte, in
// place, from the last one back (symbol k's byte is read before byte k is written).
void widen_symbols(StreamedDatabase& database, std::uint64_t total) {
    std::uint8_t* symbols = database.symbols.data;
    for (std::uint64_t k = total; k-- > 0;)
        symbols[k] = database.byte_of_code[nibble_at(symbols, k)];
    database.one_byte_symbols = true;
}

// A 255th distinct symbol, or a 129th beyond ASCII: each of the first `total` one-byte symbols
// becomes two bytes, in place, from the last one back (byte k is read before bytes 2k and
// 2k + 1 are written).
void widen_to_two_bytes(StreamedDatabase& database, std::uint64_t total) {
    std::uint8_t* symbols = database.symbols.data;
    for (std::uint64_t k = total; k-- > 0;) {
        const std::uint16_t symbol = symbols[k];
        std::memcpy(symbols + 2 * k, &symbol, 2);
    }
    database.two_byte_symbols = true;
}

// Keeps each name's last occurrence, moving the kept names and hashes down in place.
void resolve_repeats(StreamedDatabase& database) {
    const NameTable names = database.name_table();
    std::vector<bool> dropped;
    RepeatScratch scratch;
    find_repeats(
        database.count,
        [&](std::size_t at) {
            return std::uint64_t{database.fingerprints.data[at]} << 32 |
                   static_cast<std::uint32_t>(at);
        },
        16, scratch,
        [&](std::uint32_t a, std::uint32_t b) { return names.name(a) == names.name(b); },
        [&](std::uint32_t earlier) {
            if (dropped.empty()) dropped.resize(database.count);
            dropped[earlier] = true;
        });
    database.fingerprints = {};
    if (dropped.empty()) return;
    char* text = database.names.data;
    std::uint64_t* name_starts = database.name_starts.data;
    std::uint8_t* symbols = database.symbols.data;
    std::uint64_t* hash_starts = database.hash_starts.data;
    const bool one_length = database.one_length;
    std::size_t kept = 0;
    std::uint64_t name_end = 0;
    std::uint64_t hash_end = 0;
    for (std::size_t i = 0; i < database.count; ++i) {
        if (dropped[i]) continue;
        const std::uint64_t name_start = name_starts[i];
        const std::uint64_t name_size = name_starts[i + 1] - name_start;
        const std::uint64_t hash_start = database.hash_start(i);
        const std::uint64_t hash_size = database.hash_length(i);
        std::memmove(text + name_end, text + name_start, name_size);
        if (database.two_byte_symbols) {
            std::memmove(symbols + 2 * hash_end, symbols + 2 * hash_start, 2 * hash_size);
        } else if (database.one_byte_symbols) {
            std::memmove(symbols + hash_end, symbols + hash_start, hash_size);
        } else if (hash_end != hash_start) {
            for (std::uint64_t k = 0; k < hash_size; ++k)
                replace_nibble(symbols, hash_end + k, nibble_at(symbols, hash_start + k));
        }
        name_starts[kept] = name_end;
        if (!one_length) hash_starts[kept] = hash_end;
        name_end += name_size;
        hash_end += hash_size;
        ++kept;
    }
    name_starts[kept] = name_end;
    if (!one_length) hash_starts[kept] = hash_end;
    database.count = kept;
}

// A character decoded from a hash: its code point and the bytes it takes (0: not well-formed).
struct HighCodePoint {
    char32_t code_point = 0;
    unsigned length = 0;
};

// The UTF-8 sequence at `bytes` (its lead byte at least 0x80), of at most `left` bytes.
HighCodePoint decode_high(const unsigned char* bytes, std::size_t left) {
    const unsigned lead = bytes[0];
    const unsigned length = lead >= 0xC2 && lead < 0xE0   ? 2
                            : lead >= 0xE0 && lead < 0xF0 ? 3
                            : lead >= 0xF0 && lead < 0xF5 ? 4
                                                          : 0;
    if (length == 0 || length > left) return {};
    char32_t c = lead & (0x7Fu >> length);
    for (unsigned j = 1; j < length; ++j) {
        if ((bytes[j] & 0xC0) != 0x80) return {};
        c = c << 6 | (bytes[j] & 0x3Fu);
    }
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return {};
    return {c, length};
}

unsigned hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return 16;
}

// The four hex digits at `p` (at least four bytes), or 0x10000 when they are not.
std::uint32_t hex4(const unsigned char* p) {
    std::uint32_t value = 0;
    for (unsigned j = 0; j < 4; ++j) {
        const unsigned digit = hex_value(p[j]);
        if (digit == 16) return 0x10000;
        value = value << 4 | digit;
    }
    return value;
}

// The code point of the escape at `bytes` (its backslash), of at most `left` bytes, and its
// length; a length of 0 for anything but a well-formed escape (a lone surrogate included).
HighCodePoint decode_escape(const unsigned char* bytes, std::size_t left) {
    if (left < 2) return {};
    switch (bytes[1]) {
        case '"':
        case '\\':
        case '/':
            return {bytes[1], 2};
        case 'b':
            return {'\b', 2};
        case 'f':
            return {'\f', 2};
        case 'n':
            return {'\n', 2};
        case 'r':
            return {'\r', 2};
        case 't':
            return {'\t', 2};
        case 'u':
            break;
        default:
            return {};
    }
    if (left < 6) return {};
    const std::uint32_t first = hex4(bytes + 2);
    if (first >= 0x10000 || (first >= 0xDC00 && first < 0xE000)) return {};
    if (first < 0xD800 || first >= 0xDC00) return {first, 6};
    if (left < 12 || bytes[6] != '\\' || bytes[7] != 'u') return {};
    const std::uint32_t second = hex4(bytes + 8);
    if (second < 0xDC00 || second >= 0xE000) return {};
    return {0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), 12};
}

// Symbols beyond ASCII, 128 on, in two bytes.
constexpr unsigned most_high_symbols = 65536 - 128;

std::size_t wide_slot(const StreamedDatabase& database, char32_t c) {
    return static_cast<std::uint32_t>(c * 0x9E3779B1u) >> database.wide_shift;
}

void put_wide(StreamedDatabase& database, std::uint32_t c, std::uint16_t symbol) {
    const std::size_t mask = database.wide_code_points.size() - 1;
    std::size_t slot = wide_slot(database, c);
    while (database.wide_code_points[slot] != 0)
        slot = (slot + 1) & mask;
    database.wide_code_points[slot] = c;
    database.wide_symbols_of[slot] = symbol;
}

// Twice the slots, the code points met so far in their new ones; at first 512 slots, which
// take the first table's 128 code points.
void grow_wide_table(StreamedDatabase& database) {
    std::vector<std::uint32_t> points = std::move(database.wide_code_points);
    std::vector<std::uint16_t> symbols = std::move(database.wide_symbols_of);
    const std::size_t size = points.empty() ? 512 : 2 * points.size();
    database.wide_code_points.assign(size, 0);
    database.wide_symbols_of.assign(size, 0);
    database.wide_shift = static_cast<unsigned>(32 - std::countr_zero(size));
    for (std::size_t old = 0; old < points.size(); ++old) {
        if (points[old] != 0) put_wide(database, points[old], symbols[old]);
    }
    if (!points.empty()) return;
    for (std::size_t slot = 0; slot < 256; ++slot) {
        if (database.high_code_points[slot] != 0)
            put_wide(database, database.high_code_points[slot], database.high_symbols[slot]);
    }
}

// The symbol of code point `c` once the first 128 beyond ASCII are taken: every one of them
// is then found in the second table.
unsigned wide_symbol(StreamedDatabase& database, char32_t c, bool& fresh) {
    if (database.wide_code_points.empty()) grow_wide_table(database);
    const std::size_t mask = database.wide_code_points.size() - 1;
    std::size_t slot = wide_slot(database, c);
    for (; database.wide_code_points[slot] != 0; slot = (slot + 1) & mask) {
        if (database.wide_code_points[slot] == c) return database.wide_symbols_of[slot];
    }
    if (database.high_count == most_high_symbols) return 0;
    fresh = true;
    const unsigned symbol = 128 + database.high_count++;
    database.wide_code_points[slot] = c;
    database.wide_symbols_of[slot] = static_cast<std::uint16_t>(symbol);
    if (2 * database.high_count > database.wide_code_points.size()) grow_wide_table(database);
    return symbol;
}

// The symbol (128 on) of code point `c` beyond ASCII, a new one (`fresh`) for a code point not
// met before; 0 when all are taken.
unsigned high_symbol(StreamedDatabase& database, char32_t c, bool& fresh) {
    // Past 128 only the second table is asked: probing the first one to a free slot for most
    // code points costs a mispredicted branch each.
    if (database.high_count >= 128) return wide_symbol(database, c, fresh);
    // At most 128 of 256 slots are taken, so a free one is always found.
    unsigned slot = static_cast<std::uint32_t>(c * 0x9E3779B1u) >> 24;
    for (; database.high_code_points[slot] != 0; slot = (slot + 1) & 255) {
        if (database.high_code_points[slot] == c) return database.high_symbols[slot];
    }
    fresh = true;
    const unsigned symbol = 128 + database.high_count++;
    database.high_code_points[slot] = c;
    database.high_symbols[slot] = static_cast<std::uint8_t>(symbol);
    return symbol;
}

}  // namespace

namespace {

// Swaps two hashes of `Bytes` bytes (0: `bytes`).
template <std::size_t Bytes>
void swap_records(std::uint8_t* a, std::uint8_t* b, std::size_t bytes) {
    const std::size_t size = Bytes != 0 ? Bytes : bytes;
    std::uint8_t held[Bytes != 0 ? Bytes : 1];
    if constexpr (Bytes != 0) {
        std::memcpy(held, a, size);
        std::memcpy(a, b, size);
        std::memcpy(b, held, size);
    } else {
        std::swap_ranges(a, a + size, b);
    }
}

template <std::size_t Bytes>
void copy_record(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::memcpy(to, from, Bytes != 0 ? Bytes : bytes);
}

// Records of `bytes` each: record i goes to place place[i] (a permutation). First every
// record is swapped into its run of places (a few thousand runs, whose next free places stay
// in the caches, unlike the places of single records), then each run is put in order from a
// copy of it.
template <std::size_t Bytes>
void permute_records(std::uint8_t* records, std::size_t bytes, std::uint32_t* place,
                     std::size_t count) {
    // Runs of a power of two of places, at most 1024 of them.
    constexpr std::size_t most_runs = 1024;
    const auto run_bits = static_cast<unsigned>(std::bit_width((count - 1) / most_runs));
    const std::size_t run = std::size_t{1} << run_bits;
    const std::size_t runs = (count + run - 1) / run;
    std::vector<std::size_t> next(runs);
    for (std::size_t r = 0; r < runs; ++r)
        next[r] = r * run;
    for (std::size_t r = 0; r < runs; ++r) {
        const std::size_t end = std::min(count, (r + 1) * run);
        while (next[r] < end) {
            const std::size_t at = next[r];
            const std::size_t to = place[at] >> run_bits;
            if (to == r) {
                ++next[r];
                continue;
            }
            const std::size_t there = next[to]++;
            // Too many runs for the processor to see each one's front move on: what they
            // reach next is fetched ahead.
            __builtin_prefetch(records + there * bytes + 128, 1);
            __builtin_prefetch(place + there + 32, 1);
            swap_records<Bytes>(records + at * bytes, records + there * bytes, bytes);
            std::swap(place[at], place[there]);
        }
    }
    std::vector<std::uint8_t> held(run * bytes);
    for (std::size_t r = 0; r < runs; ++r) {
        const std::size_t first = r * run;
        const std::size_t end = std::min(count, first + run);
        std::memcpy(held.data(), records + first * bytes, (end - first) * bytes);
        for (std::size_t i = first; i < end; ++i)
            copy_record<Bytes>(records + place[i] * bytes, held.data() + (i - first) * bytes,
                               bytes);
    }
}

}  // namespace

bool hashes_can_move(const StreamedDatabase& database) {
    return database.one_length && (database.one_byte_symbols || database.length % 2 == 0);
}

namespace {

std::uint64_t hash_bytes(const StreamedDatabase& database, std::uint64_t symbols) {
    return database.two_byte_symbols   ? 2 * symbols
           : database.one_byte_symbols ? symbols
                                       : symbols / 2;
}

}  // namespace

void order_hashes(StreamedDatabase& database, std::span<const std::uint32_t> order) {
    const std::size_t count = order.size();
    const std::size_t bytes = hash_bytes(database, database.length);
    if (count < 2 || bytes == 0) return;
    LargeArray<std::uint32_t> place(count);
    for (std::size_t c = 0; c < count; ++c)
        place.data[order[c]] = static_cast<std::uint32_t>(c);
    std::uint8_t* records = database.symbols.data;
    switch (bytes) {
        case 8:
            return permute_records<8>(records, bytes, place.data, count);
        case 16:
            return permute_records<16>(records, bytes, place.data, count);
        case 32:
            return permute_records<32>(records, bytes, place.data, count);
        case 64:
            return permute_records<64>(records, bytes, place.data, count);
        default:
            return permute_records<0>(records, bytes, place.data, count);
    }
}

void StreamedDatabase::hash_text(std::size_t i, std::string& out) const {
    const std::uint64_t start = hash_start(i);
    const std::uint64_t end = start + hash_length(i);
    out.resize(end - start);
    if (one_byte_symbols) {
        std::memcpy(out.data(), symbols.data + start, out.size());
        return;
    }
    char* to = out.data();
    std::uint64_t at = start;
    if (at % 2 == 1 && at < end)
        *to++ = static_cast<char>(byte_of_code[nibble_at(symbols.data, at++)]);
    // Whole bytes two symbols at a time.
    for (; at + 2 <= end; at += 2, to += 2)
        std::memcpy(to, &byte_pairs[symbols.data[at / 2]], 2);
    if (at < end) *to = static_cast<char>(byte_of_code[nibble_at(symbols.data, at)]);
}

void StreamedDatabase::wide_symbols(std::size_t i, std::vector<std::uint32_t>& out) const {
    const std::uint8_t* at = symbols.data + 2 * hash_start(i);
    out.resize(hash_length(i));
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::uint16_t symbol = 0;
        std::memcpy(&symbol, at + 2 * k, 2);
        out[k] = symbol < 128 ? ascii_rank[symbol] : ascii_count + (symbol - 128u);
    }
}

void StreamedDatabase::prefetch_hash(std::size_t i) const {
    __builtin_prefetch(symbols.data + hash_bytes(*this, hash_start(i)));
}

void StreamedDatabaseSink::take(std::string_view name, std::uint32_t fingerprint,
                                const MemberValue& value) const {
    StreamedDatabase& database = *this->database;
    if (database.refused || !value.is_string ||
        database.count + 1 >= database.fingerprints.capacity) {
        database.refused = true;
        return;
    }
    const std::size_t i = database.count;
    const std::uint64_t name_start = database.name_starts.data[i];
    std::memcpy(database.names.data + name_start, name.data(), name.size());
    database.name_starts.data[i + 1] = name_start + name.size();
    database.fingerprints.data[i] = fingerprint;
    const std::uint64_t hash_start = database.hash_start(i);
    std::uint8_t* symbols = database.symbols.data;
    const std::size_t size = value.hash.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.hash.data());
    std::size_t k = 0;
    if (!database.one_byte_symbols && hash_start % 2 == 0 && !value.raw) {
        // Two symbols a byte, while both are known codes: the common case, without a branch
        // per symbol.
        std::uint8_t* out = symbols + hash_start / 2;
        const std::uint8_t* code_of = database.code_of.data();
        // Eight symbols at a time, one check and one store for them (a code is below 16, so
        // only an unknown byte's 0xFF makes their union 0xFF).
        for (; k + 8 <= size; k += 8, out += 4) {
            std::uint8_t codes[8];
            for (unsigned j = 0; j < 8; ++j)
                codes[j] = code_of[bytes[k + j]];
            if ((codes[0] | codes[1] | codes[2] | codes[3] | codes[4] | codes[5] | codes[6] |
                 codes[7]) == no_code) {
                break;
            }
            const std::uint32_t packed =
                std::uint32_t{codes[0]} | std::uint32_t{codes[1]} << 4 |
                std::uint32_t{codes[2]} << 8 | std::uint32_t{codes[3]} << 12 |
                std::uint32_t{codes[4]} << 16 | std::uint32_t{codes[5]} << 20 |
                std::uint32_t{codes[6]} << 24 | std::uint32_t{codes[7]} << 28;
            std::memcpy(out, &packed, 4);  // little-endian: the first symbols low
        }
        for (; k + 2 <= size; k += 2) {
            const std::uint8_t low = database.code_of[bytes[k]];
            const std::uint8_t high = database.code_of[bytes[k + 1]];
            if ((low | high) == no_code) break;
            *out++ = static_cast<std::uint8_t>(low | high << 4);
        }
    }
    // Every byte so far was an ASCII character, one symbol each.
    std::uint64_t length = k;
    bool fresh = false;
    // Bytes a symbol (0: two symbols a byte), held here: a store to the symbols could change
    // the database's fields as far as the compiler knows.
    unsigned width = database.two_byte_symbols ? 2 : database.one_byte_symbols ? 1 : 0;
    while (k < size) {
        unsigned symbol = bytes[k];
        // A raw hash is as the file writes it: its escapes are decoded here. A control byte
        // is a fault there, left to the exact loader.
        if (symbol < 128 && !(value.raw && (symbol == '\\' || symbol < 0x20))) {
            fresh = !database.present[symbol];
            ++k;
        } else {
            const HighCodePoint point = symbol >= 128    ? decode_high(bytes + k, size - k)
                                        : symbol == '\\' ? decode_escape(bytes + k, size - k)
                                                         : HighCodePoint{};
            if (point.length == 0) {
                database.refused = true;
                return;
            }
            if (point.code_point < 128) {
                symbol = point.code_point;
                fresh = !database.present[symbol];
            } else {
                symbol = high_symbol(database, point.code_point, fresh);
                if (symbol == 0) {
                    database.refused = true;
                    return;
                }
            }
            k += point.length;
        }
        if (fresh) {
            fresh = false;
            // The layout takes up to 65534 symbols in two bytes, beside its two pad values.
            if (++database.distinct > 65534) {
                database.refused = true;
                return;
            }
            if (symbol < 256) database.present[symbol] = true;
            // Beyond 254 symbols one byte would no longer hold a symbol beside the layout's
            // two pad values, nor does it a symbol past 255.
            if (width == 1 && (database.distinct > 254 || symbol > 255)) {
                widen_to_two_bytes(database, hash_start + length);
                width = 2;
            }
            if (width == 0) {
                if (database.codes == 16) {
                    // This hash's symbols so far widen with those before it.
                    widen_symbols(database, hash_start + length);
                    width = 1;
                } else {
                    (symbol < 128 ? database.code_of[symbol]
                                  : database.high_code_of[symbol - 128]) =
                        static_cast<std::uint8_t>(database.codes);
                    database.byte_of_code[database.codes++] = static_cast<std::uint8_t>(symbol);
                }
            }
        }
        if (width == 1) {
            symbols[hash_start + length] = static_cast<std::uint8_t>(symbol);
        } else if (width == 2) {
            const auto wide = static_cast<std::uint16_t>(symbol);
            std::memcpy(symbols + 2 * (hash_start + length), &wide, 2);
        } else {
            put_nibble(
                symbols, hash_start + length,
                symbol < 128 ? database.code_of[symbol] : database.high_code_of[symbol - 128]);
        }
        ++length;
    }
    if (database.one_length && i == 0) {
        database.length = length;
    } else if (database.one_length && length != database.length) {
        // The first hash of another length: the starts so far are written out.
        database.one_length = false;
        for (std::size_t j = 0; j <= i; ++j)
            database.hash_starts.data[j] = j * database.length;
    }
    if (!database.one_length) database.hash_starts.data[i + 1] = hash_start + length;
    database.count = i + 1;
}

template PassOutcome scan_members<StreamedDatabaseSink>(VectorLevel, StreamReader&,
                                                        const ScanReference&, PassWatch&,
                                                        StreamedDatabaseSink, MemberScratch&);

bool read_streamed_database(VectorLevel level, const std::string& path,
                            StreamedDatabase& database) {
    StreamReader reader;
    if (!open_stream(reader, path)) return false;
    const auto size = static_cast<std::size_t>(reader.opened.st_size);
    // Every member takes at least four bytes and a comma, and no name or hash is longer
    // decoded than written: room for all, whose pages are touched only as they fill.
    const std::size_t most_members = size / 4 + 2;
    database = StreamedDatabase{};
    try {
        database.names = LargeArray<char>(size);
        database.name_starts = LargeArray<std::uint64_t>(most_members + 1);
        database.fingerprints =
            LargeArray<std::uint32_t>(std::min<std::size_t>(most_members, std::uint64_t{1} << 32));
        // Two bytes a symbol at most, of at least one byte each.
        database.symbols = LargeArray<std::uint8_t>(2 * size);
        database.hash_starts = LargeArray<std::uint64_t>(most_members + 1);
    } catch (const std::bad_alloc&) {
        // No room to reserve (a limit on the address space): the fault finder and the loader
        // answer as they always have.
        database = StreamedDatabase{};
        return false;
    }
    database.name_starts.data[0] = 0;
    // While every hash has the first one's length, no starts are written.
    database.one_length = true;
    database.code_of.fill(no_code);

    PaddedText padded;
    padded.assign(std::string_view{});
    const ScanReference reference{padded.view(), true};
    PassWatch watch;
    MemberScratch scratch;
    const bool complete =
        scan_members(level, reader, reference, watch, StreamedDatabaseSink{&database}, scratch) ==
            PassOutcome::complete &&
        stream_unchanged(reader);
    if (!complete || database.refused) {
        database = StreamedDatabase{};
        return false;
    }
    resolve_repeats(database);
    // Hashes of one length (the common case) need no starts of their own; the repeats
    // dropped may leave one length.
    if (!database.one_length) {
        const std::uint64_t* starts = database.hash_starts.data;
        const std::uint64_t length = database.count != 0 ? starts[1] : 0;
        bool one_length = true;
        for (std::size_t i = 0; i < database.count && one_length; ++i)
            one_length = starts[i + 1] - starts[i] == length;
        if (one_length) {
            database.one_length = true;
            database.length = length;
        }
    }
    if (database.one_length) database.hash_starts = {};
    // ASCII symbols that occur first, in byte order, then those beyond it in theirs.
    for (unsigned c = 0; c < 128; ++c) {
        database.ascii_rank[c] = static_cast<std::uint16_t>(database.ascii_count);
        database.ascii_count += database.present[c] ? 1 : 0;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::uint8_t pair[2] = {database.byte_of_code[byte & 15],
                                      database.byte_of_code[byte >> 4]};
        std::memcpy(&database.byte_pairs[byte], pair, 2);
    }
    return true;
}

}  // namespace kinview
