#include "get_matches/database/database_faults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "get_matches/common/file_identity.hpp"
#include "get_matches/common/line_feeds.hpp"
#include "get_matches/common/system_calls.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/common/utf8_validation.hpp"
#include "get_matches/database/json_syntax_check.hpp"

namespace kinview {

namespace {

// Room for a UTF-8 sequence carried over from the piece before, the piece, and the padding
// that both checks look into.
constexpr std::size_t carry_room = 3;
constexpr std::size_t padding = std::max<std::size_t>(json_syntax_padding, 32);

// Where a sequence begins that the piece's last bytes leave open (`size` when none is).
std::size_t open_sequence_start(const char* bytes, std::size_t size) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (byte < 0x80) return size;
        if (byte >= 0xC0) return utf8_sequence_length(byte) > back ? size - back : size;
    }
    return size;
}

// One pass: `fill(into, length)` gives the next bytes (fewer than `length` only at the end,
// -1 on a read error). Null when the text holds no fault. A JSON fault comes with its place; a
// UTF-8 one with the offset of its sequence's first byte in `utf8_fault_at`, which the caller
// places, as only it can read the lines before it again.
// `json` is where the text before the first byte that `fill` gives left the check (a sequence's
// first byte).
template <class Fill>
std::optional<Failure> scan(VectorLevel level, std::size_t buffer_size, Fill fill, bool& read_error,
                            std::uint64_t& utf8_fault_at, JsonSyntaxCheck json = {}) {
    const std::unique_ptr<char[]> buffer(new char[carry_room + buffer_size + padding]);
    char* const piece = buffer.get() + carry_room;
    std::size_t carried = 0;
    std::uint64_t next = json.offset;  // the offset of the next piece's first byte
    read_error = false;
    for (;;) {
        const long got = fill(piece, buffer_size);
        if (got < 0) {
            read_error = true;
            return std::nullopt;
        }
        const auto size = static_cast<std::size_t>(got);
        std::memset(piece + size, 0, padding);
        if (json.state != JsonSyntaxCheck::State::failed) {
            feed_json_syntax(level, json, piece, size);
        }
        // The carried bytes sit just before the piece, so the UTF-8 check sees one text.
        char* const text = piece - carried;
        const std::size_t checked = size == 0 ? carried : open_sequence_start(text, carried + size);
        if (!utf8_valid(level, text, checked)) {
            utf8_fault_at =
                next - carried + check_utf8(std::string_view(text, checked)).valid_up_to;
            return Failure{"Unable to read the file content",
                           "stream did not contain valid UTF-8 (invalid data)"};
        }
        if (size == 0) break;
        next += size;
        carried = carried + size - checked;
        std::memmove(piece - carried, text + checked, carried);
    }
    finish_json_syntax(json);
    if (json.state != JsonSyntaxCheck::State::failed) return std::nullopt;
    return Failure{.message = "Unable to parse JSON",
                   .detail = describe_json_error(*json.error),
                   .line = json.error->line,
                   .column = json.error->column};
}

// The UTF-8 fault's place, given the line and line start before its offset, as the JSON reader
// counts places.
void place_fault(Failure& fault, std::uint64_t line, std::uint64_t line_start,
                 std::uint64_t offset) {
    fault.line = line;
    fault.column = offset - line_start + 1;
}

// Reads until `length` bytes or the end of the file, repeating what a signal interrupted.
long read_piece(int file, char* into, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(file, into + done, length - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

constexpr int read_attempts = 4;

// The line and line start after the first `end` bytes of the file, read on from `from` where
// `json` holds the line and line start (the file stands at `from` before and at `end` after).
// False on a read error or a file shorter than `end`.
bool count_prefix_lines(VectorLevel level, int file, std::uint64_t from, std::uint64_t end,
                        std::size_t buffer_size, JsonSyntaxCheck& json) {
    const std::unique_ptr<char[]> buffer(new char[buffer_size]);
    for (std::uint64_t at = from; at < end;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, end - at));
        const long got = read_piece(file, buffer.get(), want);
        if (got != static_cast<long>(want)) return false;
        if (const std::uint64_t feeds = count_line_feeds(level, buffer.get(), want); feeds != 0) {
            json.line += feeds;
            json.line_start = at + last_line_feed(buffer.get(), want) + 1;
        }
        at += want;
    }
    return true;
}

// The check as it stands after a sound prefix: the rule that reads the next byte, inside the
// top-level object or after it; its lines as the reader counted them, or counted here. False on
// a read error or a file shorter than the prefix.
bool pass_sound_prefix(VectorLevel level, int file, const SoundEnd& sound, std::size_t buffer_size,
                       JsonSyntaxCheck& json) {
    json = {};
    if (sound.lines_counted) {
        json.line = sound.line;
        json.line_start = sound.line_start;
        if (::lseek(file, static_cast<off_t>(sound.end), SEEK_SET) < 0) return false;
    } else if (!count_prefix_lines(level, file, 0, sound.end, buffer_size, json)) {
        return false;
    }
    json.offset = sound.end;
    if (sound.place == SoundPlace::after_object) {
        json.state = JsonSyntaxCheck::State::after_value;
        return true;
    }
    json.depth = 1;
    json.containers[0] = 1;  // an object
    json.state = sound.place == SoundPlace::after_member ? JsonSyntaxCheck::State::after_value
                                                         : JsonSyntaxCheck::State::object_comma;
    return true;
}

}  // namespace

std::optional<Failure> find_text_fault(VectorLevel level, std::string_view text,
                                       std::size_t buffer_size) {
    std::size_t at = 0;
    bool read_error = false;
    std::uint64_t utf8_fault_at = 0;
    std::optional<Failure> fault = scan(
        level, buffer_size,
        [&](char* into, std::size_t length) {
            const std::size_t n = std::min(length, text.size() - at);
            std::memcpy(into, text.data() + at, n);
            at += n;
            return static_cast<long>(n);
        },
        read_error, utf8_fault_at);
    if (fault && fault->line == 0) {
        const std::string_view before = text.substr(0, utf8_fault_at);
        const std::size_t feed = before.rfind('\n');
        place_fault(*fault, 1 + static_cast<std::uint64_t>(std::ranges::count(before, '\n')),
                    feed == std::string_view::npos ? 0 : feed + 1, utf8_fault_at);
    }
    return fault;
}

std::optional<Failure> find_database_fault(VectorLevel level, const std::string& path,
                                           std::size_t buffer_size, const SoundPrefix* prefix) {
    // A pipe or device is left unopened: an open could wait for a writer, and what it gives
    // cannot be read a second time by the loading path.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return std::nullopt;
    FileDescriptor file(open_file(path.c_str(), O_RDONLY));
    if (file.number < 0) return std::nullopt;
    struct stat before {};
    if (!file_version(file.number, before) || !S_ISREG(before.st_mode)) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        // The prefix stands only for the version it was proved in, and only once: a file
        // that changed is read from its start.
        JsonSyntaxCheck start;
        if (attempt == 1 && prefix != nullptr && prefix->sound.end != 0 &&
            same_file_version(prefix->version, before) &&
            prefix->sound.end <= static_cast<std::uint64_t>(before.st_size) &&
            !pass_sound_prefix(level, file.number, prefix->sound, buffer_size, start)) {
            return std::nullopt;
        }
        // Where the scan starts, with its lines: a UTF-8 fault's lines are counted on from here.
        JsonSyntaxCheck lines;
        lines.offset = start.offset;
        lines.line = start.line;
        lines.line_start = start.line_start;
        bool read_error = false;
        std::uint64_t utf8_fault_at = 0;
        std::optional<Failure> fault = scan(
            level, buffer_size,
            [&](char* into, std::size_t length) { return read_piece(file.number, into, length); },
            read_error, utf8_fault_at, std::move(start));
        if (read_error) return std::nullopt;
        // A UTF-8 fault's lines are counted in a second pass, from the proved prefix up to it:
        // only a faulty file pays for them. A file that cannot be read again leaves the fault
        // without a place.
        if (fault && fault->line == 0) {
            if (::lseek(file.number, static_cast<off_t>(lines.offset), SEEK_SET) >= 0 &&
                count_prefix_lines(level, file.number, lines.offset, utf8_fault_at, buffer_size,
                                   lines)) {
                place_fault(*fault, lines.line, lines.line_start, utf8_fault_at);
            }
        }
        struct stat after {};
        if (::fstat(file.number, &after) != 0) return std::nullopt;
        if (same_file_version(before, after)) return fault;
        if (attempt == read_attempts) {
            return Failure{"Unable to read the file content", "the file changed while it was read"};
        }
        if (!file_version(file.number, before)) return std::nullopt;
    }
}

void fail_on_database_fault(VectorLevel level, const std::string& path, const SoundPrefix* prefix) {
    if (std::optional<Failure> fault =
            find_database_fault(level, path, fault_buffer_size, prefix)) {
        throw std::move(*fault);
    }
}

}  // namespace kinview
