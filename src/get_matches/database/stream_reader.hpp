// Reading a database file front to back through one reused buffer.
//
// Contract: only regular files are streamed (a pipe or a device cannot be read twice or
// searched from its end); open_stream says no to anything else and to a file it cannot open,
// and the caller then takes the path that reads the whole file and reports. The buffer holds
// a window of the file, followed by `text_padding` zero bytes, so that vector loads may run
// past the window's end. It grows only when a single member does not fit. Nothing is mapped:
// a file truncated under a mapping would kill the process with SIGBUS.
//
// Once start_text_check has been called, the bytes from there on are checked as UTF-8 window
// by window as they are read, in one vector pass over each: `checked_end()` is where the
// checked bytes end (a sequence cut short at the window's end waits for the next read), and
// `text_check.faulty` says that some checked byte is not UTF-8. Bytes a refill drops before
// they are checked are skipped, the check taking up again where the window starts. The check
// is only an offer: a reader of the window that needs bytes checked takes them as checked only
// before checked_end() and while text_trusted(), and checks them itself otherwise.
//
// With `lines.counting`, the line feeds of every byte are counted as the window drops it, and
// prove_to counts them up to the place it proves, so that a fault report after it need not read
// those bytes again.
//
// A query trusts its answer only when the file did not change while it was read:
// stream_unchanged compares size, modification and change times, device and inode with what
// open_stream saw, and the bytes read with the size.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "get_matches/common/processor_features.hpp"
#include "get_matches/common/system_calls.hpp"

namespace kinview {

struct FreeWindow {
    void operator()(char* window) const noexcept { std::free(window); }
};

// The window's UTF-8 check: started by the reader of the window that first needs bytes
// checked (start_text_check), advanced only by refill_stream as it reads, and given back to
// readers through checked_end() and text_trusted().
struct WindowTextCheck {
    bool started = false;
    bool faulty = false;  // some checked byte is not UTF-8
    VectorLevel level = VectorLevel::portable;
    std::uint64_t checked_to = 0;  // file offset
};

// Where the bytes that a pass proved sound end: which of the JSON reader's rules reads the byte
// after them.
enum class SoundPlace : std::uint8_t {
    after_object,  // the top-level object's closing brace
    after_member,  // a member's value, inside the top-level object
    after_comma,   // the comma after a member, inside the top-level object
};

// What a pass proved of the file as opened: its first `end` bytes are valid UTF-8 and valid
// JSON, ending at `place`; `end` is 0 when nothing is proved. With `lines_counted`, `line` and
// `line_start` are the JSON reader's line and line start at `end`.
struct SoundEnd {
    std::uint64_t end = 0;
    SoundPlace place = SoundPlace::after_object;
    bool lines_counted = false;
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;  // offset of the line's first byte
};

// The line feeds of the bytes a pass has gone past.
struct StreamLines {
    bool counting = false;
    VectorLevel level = VectorLevel::portable;
    std::uint64_t counted_to = 0;  // file offset
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;
};

struct StreamReader {
    FileDescriptor file;
    struct stat opened {};
    // capacity + text_padding bytes, from malloc: a window that grows is moved by realloc,
    // which remaps a large block's pages rather than copying them.
    std::unique_ptr<char, FreeWindow> buffer;
    std::size_t capacity = 0;
    std::size_t filled = 0;           // valid bytes at the buffer's start
    std::uint64_t window_offset = 0;  // file offset of buffer[0]
    bool at_end = false;              // the last read met the end of the file
    bool read_failed = false;
    WindowTextCheck text_check;
    StreamLines lines;
    // Set by a pass where it read the top-level object through its closing brace, or where it
    // met a fault inside the object: how far it read every member exactly, whatever followed.
    SoundEnd sound;

    const char* begin() const { return buffer.get(); }
    const char* end() const { return buffer.get() + filled; }
    std::uint64_t offset_of(const char* p) const {
        return window_offset + static_cast<std::uint64_t>(p - buffer.get());
    }
    // Whether the check has started and found nothing wrong: then the bytes before
    // checked_end() are well-formed UTF-8.
    bool text_trusted() const { return text_check.started && !text_check.faulty; }
    const char* checked_end() const {
        return buffer.get() + static_cast<std::size_t>(text_check.checked_to - window_offset);
    }
};

inline constexpr std::size_t stream_window = std::size_t{128} << 10;

// False when the file cannot be opened or is not a regular file.
bool open_stream(StreamReader& reader, const std::string& path);

// Starts a new pass at the file's first byte, with no UTF-8 check.
void rewind_stream(StreamReader& reader);

// Checks the window's bytes from `from` (a sequence's first byte) on, and those of every later
// read, with the UTF-8 kernel of `level`.
void start_text_check(StreamReader& reader, VectorLevel level, const char* from);

// Drops the bytes before `keep` (a pointer into the window), moves the rest to the front (so
// `keep` is now begin(), whatever the outcome) and reads more behind it, growing the buffer
// when `keep` was already at the front of a full one. False when nothing more could be read:
// the end of the file (at_end) or a read error (read_failed).
bool refill_stream(StreamReader& reader, const char* keep);

// Counts the line feeds (when counting) of the bytes before `to`, a place in the window.
void count_lines_to(StreamReader& reader, const char* to);

// Notes that the bytes before `to` (a place in the window) are proved sound, ending at `place`.
void prove_to(StreamReader& reader, const char* to, SoundPlace place);

// Whether the file is still the one that was opened, unchanged, and a pass read all of it.
bool stream_unchanged(StreamReader& reader);

// Up to `length` bytes at `offset` into `out` (resized to what was read). False on a read
// error.
bool read_at(StreamReader& reader, std::uint64_t offset, std::size_t length, std::string& out);

// Up to `length` bytes at `offset` into `into`: how many were read, or nothing on a read error.
std::optional<std::size_t> read_into(StreamReader& reader, std::uint64_t offset, char* into,
                                     std::size_t length);

}  // namespace kinview
