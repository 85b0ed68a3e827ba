/*
 * Turns a file of text lines back into records, one line per call. read_next_result_line cuts the
 * next line out of a buffer that it refills from the descriptor, and hands it to
 * parse_result_line. That reads JSON twice: first the quoted part, whose string value is itself
 * JSON text, then that text, with MatchListRecords collecting the records. The reader object
 * carries the buffer, position and line count between calls, so one reader serves one pass from
 * front to back.
 */
#include "get_matches/index/result_file_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/padding.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/database/json_reader.hpp"

namespace kinview {

namespace {

constexpr std::string_view parse_failure = "Unable to parse the result file";

[[noreturn]] void fail_line(std::string_view what, std::uint64_t line, std::uint64_t column) {
    fail_at(std::string(parse_failure),
            std::string(what) + " at line " + std::to_string(line) + " column " +
                std::to_string(column),
            line, column);
}

// Takes the one top-level string of the quoted part.
struct QuotedText {
    std::string_view text;
    bool is_string = false;

    // The text read begins with a quote, so its top-level value can only be a string and these
    // callbacks have nothing to keep.
    void begin_object() {}
    void end_object() {}
    void begin_array() {}
    void end_array() {}
    void key(std::string_view) {}
    void string_value(std::string_view value) {
        text = value;
        is_string = true;
    }
    void number(const JsonNumber&) {}
    void boolean(bool) {}
    void null() {}
};

// Gathers the records of a match list; anything else in it makes it no match list.
struct MatchListRecords {
    std::vector<MatchItem>& matches;
    // 0 outside the list, 1 inside it, 2 inside a record; each callback checks it to refuse values
    // at the wrong level.
    int depth = 0;
    enum class Field { other, ord_id, match_sum } field = Field::other;
    bool has_ord_id = false;
    bool has_match_sum = false;
    // Once set it stays set: the callbacks only note a wrong shape, and parse_result_line reports
    // it after the read.
    bool wrong = false;

    void begin_array() {
        wrong |= depth != 0;
        ++depth;
    }
    void end_array() { --depth; }
    void begin_object() {
        wrong |= depth != 1;
        ++depth;
        matches.emplace_back();
        has_ord_id = has_match_sum = false;
    }
    void end_object() {
        wrong |= !has_ord_id || !has_match_sum;
        --depth;
    }
    // A name already filled in this record falls through to `other`, so a repeated "ord_id" is
    // refused just like an unknown key.
    void key(std::string_view name) {
        field = Field::other;
        if (name == "ord_id" && !has_ord_id) field = Field::ord_id;
        if (name == "match_sum" && !has_match_sum) field = Field::match_sum;
        wrong |= field == Field::other;
    }
    void string_value(std::string_view text) {
        wrong |= depth != 2 || field != Field::ord_id;
        // Leaving here also keeps matches.back() from being reached while no record is open, as
        // with a bare string at depth 0.
        if (wrong) return;
        matches.back().ord_id = text;
        has_ord_id = true;
    }
    void number(const JsonNumber& number) {
        wrong |= depth != 2 || field != Field::match_sum ||
                 number.form != JsonNumber::Form::unsigned_integer;
        if (wrong) return;
        matches.back().match_sum = number.unsigned_value;
        has_match_sum = true;
    }
    void boolean(bool) { wrong = true; }
    void null() { wrong = true; }
};

// `text` copied into a buffer with the padding the JSON reader reads ahead into.
std::string padded_copy(std::string_view text) {
    // The copy's size includes the padding, so callers pass read_json the text's own length
    // separately.
    std::string copy(text.size() + text_padding, '\0');
    copy.replace(0, text.size(), text);
    return copy;
}

}  // namespace

ResultLine parse_result_line(std::string_view line, std::uint64_t line_number) {
    // The JSON reader takes only well-formed UTF-8.
    if (const Utf8Check check = check_utf8(line); !check.valid) {
        // valid_up_to counts the good bytes before the fault and columns start at 1: after 3 good
        // bytes the fault is at column 4.
        fail_line("invalid UTF-8", line_number, check.valid_up_to + 1);
    }
    constexpr std::string_view separator = " - \"";
    // Inside a JSON string a quote is escaped by a backslash, so the separator cannot occur within
    // the list; an ord ID may contain it, and the last one still splits correctly.
    const std::size_t split = line.rfind(separator);
    if (split == std::string_view::npos) {
        fail_line("expected an ord ID, ` - ` and a quoted match list", line_number, 1);
    }
    ResultLine result;
    result.ord_id = line.substr(0, split);
    // Skips the space, dash and space but keeps the quote: for `7 - "[]"` split is 1, quote is 4
    // and quote_column is 5.
    const std::size_t quote = split + 3;  // where the quoted part begins
    const std::uint64_t quote_column = quote + 1;

    std::string quoted = padded_copy(line.substr(quote));
    QuotedText outer;
    if (const auto error = read_json(quoted.data(), line.size() - quote, outer)) {
        // The quoted part is one line, so the reader's column counts from its start.
        fail_line(error->description, line_number, quote + error->column);
    }

    std::string list = padded_copy(outer.text);
    MatchListRecords records{result.matches};
    if (const auto error = read_json(list.data(), outer.text.size(), records)) {
        fail_line("match list: " + std::string(error->description), line_number, quote_column);
    }
    if (records.wrong || records.depth != 0 || !outer.text.starts_with('[')) {
        fail_line("match list: not a list of records with an ord_id and a match_sum", line_number,
                  quote_column);
    }
    return result;
}

void open_result_file_to_read(ResultFileReader& reader, const std::string& path) {
    reader.descriptor.number = open_file(path.c_str(), O_RDONLY);
    if (reader.descriptor.number < 0) fail_on_os_error("Unable to open the result file", errno);
}

std::optional<ResultLine> read_next_result_line(ResultFileReader& reader) {
    constexpr std::size_t read_size = std::size_t{1} << 20;
    for (;;) {
        const std::size_t feed = reader.buffer.find('\n', reader.taken);
        // Without a line feed the rest counts as a line only at the end of the file; before that,
        // more of it may still be unread.
        if (feed != std::string::npos || (reader.at_end && reader.taken < reader.buffer.size())) {
            const std::size_t end = feed != std::string::npos ? feed : reader.buffer.size();
            const std::string_view line(reader.buffer.data() + reader.taken, end - reader.taken);
            // Moved on before parsing, so a line that throws is already taken and counted. An
            // empty line is parsed too, and fails for want of a separator.
            reader.taken = feed != std::string::npos ? feed + 1 : end;
            return parse_result_line(line, ++reader.line_number);
        }
        if (reader.at_end) return std::nullopt;
        // The part line left is moved to the front, and more is read after it.
        reader.buffer.erase(0, reader.taken);
        reader.taken = 0;
        const std::size_t kept = reader.buffer.size();
        reader.buffer.resize(kept + read_size);
        ssize_t got;
        do {
            got = ::read(reader.descriptor.number, reader.buffer.data() + kept, read_size);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            // Saved first, since the resize that drops the unfilled space could change errno.
            const int error_number = errno;
            reader.buffer.resize(kept);
            fail_on_os_error("Unable to read the result file", error_number);
        }
        reader.buffer.resize(kept + static_cast<std::size_t>(got));
        // Only a read of 0 bytes marks the end; a short read just leads to another round.
        reader.at_end = got == 0;
    }
}

}  // namespace kinview
