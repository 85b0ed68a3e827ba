// The progress line of index mode: drawing, pacing and erasing it on a terminal.
#include "tool/progress_display.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace kinview {

namespace {

// A failed write (the terminal has gone away) ends the display rather than the run.
void write_or_stop(ProgressDisplay& display, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(display.descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            display.on_terminal = false;
            display.drawn_width = 0;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Columns of the terminal, 0 when unknown. A line as wide as the terminal would wrap, and a
// carriage return would then redraw only its second half.
std::size_t terminal_columns(int descriptor) {
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void append_two_digits(std::string& text, long long value) {
    if (value < 10) text += '0';
    text += std::to_string(value);
}

}  // namespace

std::string clock_text(std::chrono::seconds duration) {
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

std::string progress_text(std::uint64_t done, std::uint64_t total,
                          std::chrono::milliseconds elapsed) {
    done = std::min(done, total);
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    std::string text = "indexing: " + std::to_string(done) + " of " + std::to_string(total) +
                       " pictures (" + std::to_string(percent) + "%), " +
                       clock_text(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) +
                       " elapsed";
    if (done > 0) {
        // The pictures still to do at the pace of those done so far.
        const double left = static_cast<double>(elapsed.count()) *
                            static_cast<double>(total - done) / static_cast<double>(done);
        text += ", about ";
        text += clock_text(std::chrono::seconds(static_cast<long long>(left / 1000.0 + 0.5)));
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
    if (!display.on_terminal) return;
    if (display.last_drawn && now - *display.last_drawn < progress_redraw_interval) return;
    display.last_drawn = now;

    std::string text = progress_text(
        done, total, std::chrono::duration_cast<std::chrono::milliseconds>(now - display.started));
    if (const std::size_t columns = terminal_columns(display.descriptor);
        columns > 0 && text.size() >= columns) {
        text.resize(columns - 1);  // the text is ASCII: one byte per column
    }
    std::string line = "\r" + text;
    if (text.size() < display.drawn_width) line.append(display.drawn_width - text.size(), ' ');
    const std::size_t width = std::max(text.size(), display.drawn_width);
    write_or_stop(display, line);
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
    display.drawn_width = 0;
    write_or_stop(display, line);
}

}  // namespace kinview
