// The progress line of index mode: drawing, pacing and erasing it on a terminal.
#include "tool/progress_display.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "get_matches/common/system_calls.hpp"

namespace kinview {

namespace {

// A failed write (the terminal has gone away) ends the display rather than the run.
void write_or_stop(ProgressDisplay& display, std::string_view text) {
    if (write_all(display.descriptor, text).complete) return;
    // Both show_progress_at and erase_progress test this flag first, so after one failed write
    // they return without trying the descriptor again.
    display.on_terminal = false;
    display.drawn_width = 0;
}

// Columns of the terminal, 0 when unknown. A line as wide as the terminal would wrap, and a
// carriage return would then redraw only its second half.
std::size_t terminal_columns(int descriptor) {
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// Expects 0 to 59: the callers pass remainders of a count already clamped to zero or more, so one
// leading zero is enough.
void append_two_digits(std::string& text, long long value) {
    if (value < 10) text += '0';
    text += std::to_string(value);
}

}  // namespace

std::string clock_text(std::chrono::seconds duration) {
    // A negative duration reads as 0:00. For 3723 seconds the hours are 1, the minutes 62 % 60 = 2
    // and the seconds 3, giving "1:02:03"; below an hour the minutes stay unpadded, as in "0:07".
    const long long seconds = std::max<long long>(duration.count(), 0);
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60 % 60;
    std::string text;
    if (hours > 0) {
        text = std::to_string(hours) + ":";
        append_two_digits(text, minutes);
    } else {
        text = std::to_string(minutes);
    }
    text += ':';
    append_two_digits(text, seconds % 60);
    return text;
}

std::optional<std::chrono::milliseconds> time_left(std::uint64_t paced,
                                                   std::chrono::milliseconds pacing_time,
                                                   std::uint64_t left) {
    if (paced == 0) return std::nullopt;
    // Scales the time per paced picture to those left: 300 pictures in 12000 ms with 700 to go
    // give 12000 * 700 / 300 = 28000 ms. Working in double keeps the product from overflowing an
    // integer.
    const double estimate = static_cast<double>(pacing_time.count()) * static_cast<double>(left) /
                            static_cast<double>(paced);
    return std::chrono::milliseconds(static_cast<long long>(estimate));
}

std::string progress_text(std::uint64_t done, std::uint64_t total,
                          std::chrono::milliseconds elapsed,
                          std::optional<std::chrono::milliseconds> left) {
    done = std::min(done, total);
    // An empty total counts as finished, which also avoids dividing by zero. The division rounds
    // down, so 999 of 1000 shows 99% and 100% appears only when done reaches total.
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    std::string text = "indexing: " + std::to_string(done) + " of " + std::to_string(total) +
                       " pictures (" + std::to_string(percent) + "%), " +
                       clock_text(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) +
                       " elapsed";
    if (left) {
        // Rounded up, so that "0:00 left" is not shown while work remains.
        text += ", about ";
        text += clock_text(std::chrono::ceil<std::chrono::seconds>(*left));
        text += " left";
    }
    return text;
}

ProgressDisplay start_progress_display(int descriptor) {
    ProgressDisplay display;
    display.descriptor = descriptor;
    display.on_terminal = isatty(descriptor) == 1;
    display.started = ProgressClock::now();
    return display;
}

void show_progress_at(ProgressDisplay& display, std::uint64_t done, std::uint64_t total,
                      ProgressClock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (!display.on_terminal) return;
    // Sets the baseline before the redraw check below. On this first call nothing has been paced
    // yet, so the line is drawn without an estimate.
    if (!display.first_report) {
        display.first_report = now;
        display.done_at_first_report = done;
    }
    // A report inside the interval is dropped, not queued, and that includes the last one of a
    // run.
    if (display.last_drawn && now - *display.last_drawn < progress_redraw_interval) return;
    display.last_drawn = now;

    // The counts are unsigned, so both subtractions clamp first: a done below the baseline or
    // above total gives 0 instead of wrapping to a huge number.
    const std::uint64_t paced = done - std::min(done, display.done_at_first_report);
    const std::uint64_t left = total - std::min(done, total);
    std::string text = progress_text(
        done, total, duration_cast<milliseconds>(now - display.started),
        time_left(paced, duration_cast<milliseconds>(now - *display.first_report), left));
    // With 80 columns, a text of 80 or more characters is cut to 79. An unknown width of 0 leaves
    // it whole.
    if (const std::size_t columns = terminal_columns(display.descriptor);
        columns > 0 && text.size() >= columns) {
        text.resize(columns - 1);  // the text is ASCII: one byte per column
    }
    std::string line = "\r" + text;
    // A carriage return erases nothing, so a text of 55 characters over a line of 60 needs 5
    // blanks to cover the old tail.
    if (text.size() < display.drawn_width) line.append(display.drawn_width - text.size(), ' ');
    const std::size_t width = std::max(text.size(), display.drawn_width);
    write_or_stop(display, line);
    // A failed write has already reset the width to 0, and that must stand.
    if (display.on_terminal) display.drawn_width = width;
}

void show_progress(ProgressDisplay& display, std::uint64_t done, std::uint64_t total) {
    show_progress_at(display, done, total, ProgressClock::now());
}

void erase_progress(ProgressDisplay& display) {
    if (!display.on_terminal || display.drawn_width == 0) return;
    std::string line = "\r";
    line.append(display.drawn_width, ' ');
    line += '\r';
    // Cleared before the write, so a second call finds nothing to erase and writes nothing.
    display.drawn_width = 0;
    write_or_stop(display, line);
}

}  // namespace kinview
