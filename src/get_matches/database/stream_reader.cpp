#include "get_matches/database/stream_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "get_matches/common/file_identity.hpp"
#include "get_matches/common/line_feeds.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8_validation.hpp"

namespace kinview {

namespace {

// A window this large is a block of its own pages, which realloc remaps as it grows.
constexpr std::size_t remapped_window = std::size_t{1} << 20;

inline void allocate_window(StreamReader& reader, std::size_t capacity) {
    // Not cleared: the pages a window never fills are never touched.
    char* grown = nullptr;
    if (capacity >= remapped_window) {
        // A large window moves by realloc, without its bytes being copied (the bytes past
        // `filled` need not move, but realloc keeps them all).
        grown = static_cast<char*>(std::realloc(reader.buffer.get(), capacity + text_padding));
        if (grown == nullptr) throw std::bad_alloc();
        static_cast<void>(reader.buffer.release());
    } else {
        // A small one is copied, which realloc would mostly do too: only the filled bytes.
        grown = static_cast<char*>(std::malloc(capacity + text_padding));
        if (grown == nullptr) throw std::bad_alloc();
        if (reader.filled != 0) std::memcpy(grown, reader.buffer.get(), reader.filled);
    }
    reader.buffer.reset(grown);
    reader.capacity = capacity;
    std::memset(reader.buffer.get() + reader.filled, 0, text_padding);
}

// pread, repeating what a signal interrupted; -1 on an error.
ssize_t read_some(int file, char* into, std::size_t length, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(file, into, length, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Where the window's checkable bytes end: before a sequence that the window's end cuts short,
// unless nothing follows.
const char* checkable_end(const StreamReader& reader, const char* from) {
    const char* end = reader.end();
    if (reader.at_end) return end;
    const char* lead = end;
    for (int back = 0; back < 4 && lead > from; ++back) {
        --lead;
        const auto byte = static_cast<unsigned char>(*lead);
        if ((byte & 0xC0) != 0x80) {
            const std::ptrdiff_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            return end - lead >= length ? end : lead;
        }
    }
    return end;  // no lead byte: wrong whatever follows
}

void check_text(StreamReader& reader) {
    if (!reader.text_check.started) return;
    const char* from = reader.checked_end();
    const char* to = checkable_end(reader, from);
    if (!utf8_valid(reader.text_check.level, from, static_cast<std::size_t>(to - from))) {
        reader.text_check.faulty = true;
    }
    reader.text_check.checked_to = reader.offset_of(to);
}

}  // namespace

bool open_stream(StreamReader& reader, const std::string& path) {
    // Only a regular file is streamed, and anything else is never opened here: opening a FIFO
    // would wake its writer, and closing it again would leave the writer's first write without
    // a reader before the loading path opens it.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    // Not blocking, should a FIFO have taken the file's place since.
    reader.file.number = open_file(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader.file.number < 0) return false;
    if (!file_version(reader.file.number, reader.opened) || !S_ISREG(reader.opened.st_mode)) {
        return false;
    }
    allocate_window(reader, stream_window);
    return true;
}

void rewind_stream(StreamReader& reader) {
    reader.filled = 0;
    reader.window_offset = 0;
    reader.at_end = false;
    reader.text_check.started = false;
    reader.text_check.faulty = false;
    reader.text_check.checked_to = 0;
    reader.lines.counted_to = 0;
    reader.lines.line = 1;
    reader.lines.line_start = 0;
    std::memset(reader.buffer.get(), 0, text_padding);
}

void start_text_check(StreamReader& reader, VectorLevel level, const char* from) {
    reader.text_check.started = true;
    reader.text_check.level = level;
    reader.text_check.checked_to = reader.offset_of(from);
    check_text(reader);
}

bool refill_stream(StreamReader& reader, const char* keep) {
    const auto dropped = static_cast<std::size_t>(keep - reader.buffer.get());
    const std::size_t kept = reader.filled - dropped;
    if (dropped != 0) {
        if (reader.lines.counting) count_lines_to(reader, keep);
        std::memmove(reader.buffer.get(), keep, kept);
        reader.window_offset += dropped;
        reader.filled = kept;
        std::memset(reader.buffer.get() + reader.filled, 0, text_padding);
        if (reader.text_check.checked_to < reader.window_offset)
            reader.text_check.checked_to = reader.window_offset;
    }
    if (reader.at_end || reader.read_failed) return false;
    if (reader.filled == reader.capacity) allocate_window(reader, reader.capacity * 2);
    const std::uint64_t from = reader.window_offset + reader.filled;
    const ssize_t got = read_some(reader.file.number, reader.buffer.get() + reader.filled,
                                  reader.capacity - reader.filled, from);
    if (got < 0) reader.read_failed = true;
    if (got <= 0) {
        reader.at_end = got == 0;
        std::memset(reader.buffer.get() + reader.filled, 0, text_padding);
        if (reader.at_end) check_text(reader);
        return false;
    }
    reader.filled += static_cast<std::size_t>(got);
    std::memset(reader.buffer.get() + reader.filled, 0, text_padding);
    check_text(reader);
    return true;
}

void count_lines_to(StreamReader& reader, const char* to) {
    StreamLines& lines = reader.lines;
    if (!lines.counting || reader.offset_of(to) <= lines.counted_to) return;
    const char* const from = reader.begin() + (lines.counted_to - reader.window_offset);
    const auto size = static_cast<std::size_t>(to - from);
    if (const std::uint64_t feeds = count_line_feeds(lines.level, from, size); feeds != 0) {
        lines.line += feeds;
        lines.line_start = lines.counted_to + last_line_feed(from, size) + 1;
    }
    lines.counted_to = reader.offset_of(to);
}

void prove_to(StreamReader& reader, const char* to, SoundPlace place) {
    const bool counted = reader.lines.counting && reader.offset_of(to) >= reader.lines.counted_to;
    reader.sound = {reader.offset_of(to), place, counted, 1, 0};
    if (counted) {
        count_lines_to(reader, to);
        reader.sound.line = reader.lines.line;
        reader.sound.line_start = reader.lines.line_start;
    }
}

bool stream_unchanged(StreamReader& reader) {
    struct stat now {};
    if (reader.read_failed || !reader.at_end) return false;
    if (::fstat(reader.file.number, &now) != 0) return false;
    return same_file_version(reader.opened, now) &&
           reader.window_offset + reader.filled == static_cast<std::uint64_t>(now.st_size);
}

std::optional<std::size_t> read_into(StreamReader& reader, std::uint64_t offset, char* into,
                                     std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            read_some(reader.file.number, into + done, length - done, offset + done);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool read_at(StreamReader& reader, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    const std::optional<std::size_t> done = read_into(reader, offset, out.data(), length);
    if (!done) return false;
    out.resize(*done);
    return true;
}

}  // namespace kinview
