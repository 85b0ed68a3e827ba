// A database file's fault, found in one pass over it in a fixed buffer.
//
// Contract: find_database_fault reports exactly the failure that loading the file
// (picture_database.hpp) reports for a file that is not UTF-8 or not valid JSON — a UTF-8
// fault anywhere outranks a JSON one, and a JSON one carries read_json's description, line and
// column; each carries its place as numbers too (Failure::line, column), as loading gives it —
// and nothing for a file that loads. It holds `buffer_size` bytes of the file at a
// time, whatever the file's size. It has no say (and returns nothing, leaving the report to
// the loading path) on a file it cannot open or read, or a file that is not regular. Like every
// reader of the database it reads one version of the file (file_identity.hpp): a file that changes
// while it is read is read again, a few times, and then reported as changed.
//
// fail_on_database_fault is the step that the query and the index take before loading a
// file: a fault stops them with it, in a few megabytes, before the whole file is read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/processor_features.hpp"
#include "get_matches/database/stream_reader.hpp"

namespace kinview {

inline constexpr std::size_t fault_buffer_size = std::size_t{1} << 18;

// What a reader before the finder proved of the file (SoundEnd, stream_reader.hpp), in the
// file's `version` (file_identity.hpp). The finder then only counts the line feeds of those
// bytes (unless the reader counted them) and checks the rest; it reads from the start, as
// without it, where the file it opens is not that version.
struct SoundPrefix {
    SoundEnd sound;
    struct stat version {};
};

std::optional<Failure> find_database_fault(VectorLevel level, const std::string& path,
                                           std::size_t buffer_size = fault_buffer_size,
                                           const SoundPrefix* prefix = nullptr);

// The same over a text in memory, taken `buffer_size` bytes at a time (tests place faults
// across the pieces with it).
std::optional<Failure> find_text_fault(VectorLevel level, std::string_view text,
                                       std::size_t buffer_size = fault_buffer_size);

// Throws the fault that find_database_fault finds, if any, with its place.
void fail_on_database_fault(VectorLevel level, const std::string& path,
                            const SoundPrefix* prefix = nullptr);

}  // namespace kinview
