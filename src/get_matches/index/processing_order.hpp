// The two orders of the index run.
//
// Contract: an ord ID's numeric value is its text read as an unsigned 64-bit decimal number:
// an optional single '+', then one or more ASCII digits (leading zeros allowed) and nothing
// else, at most 18446744073709551615; so "7", "007" and "+7" are all 7. The processing order
// lists the entries by numeric value, highest first; entries of equal value stand in
// descending byte-wise order of their text. A single entry is never compared, so its ord ID
// need not be a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "get_matches/database/picture_database.hpp"
#include "get_matches/index/large_array.hpp"

namespace kinview {

std::optional<std::uint64_t> ord_id_number(std::string_view ord_id);

// Brings `entries` (distinct ord IDs) into ascending byte-wise ord ID order and returns their
// processing order, as indices into the sorted entries. With two or more entries, the first
// of them in byte-wise order whose ord ID has no numeric value stops the run with
// `Ord ID is not a number: "<the ord ID as a JSON string>"`.
std::vector<std::uint32_t> order_entries(PictureList& entries);

// Names held back to back: name i is text[starts[i], starts[i + 1]).
struct NameTable {
    const char* text = nullptr;
    const std::uint64_t* starts = nullptr;
    std::size_t count = 0;

    std::string_view name(std::size_t i) const {
        return {text + starts[i], static_cast<std::size_t>(starts[i + 1] - starts[i])};
    }
};

// The same orders over `names` (distinct), which stay in place: `candidates` lists the
// names in ascending byte-wise order, and `order` is the processing order as positions in
// `candidates`, `count` of each. Fails as order_entries does.
struct NameOrder {
    std::size_t count = 0;
    LargeArray<std::uint32_t> candidates;
    LargeArray<std::uint32_t> order;
};
NameOrder order_names(const NameTable& names);

}  // namespace kinview
