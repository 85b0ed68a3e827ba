// The progress line of index mode, shown only on a terminal.
//
// Contract: start_progress_display looks once at whether the descriptor is a terminal; when it
// is not, nothing is ever written to it, so files and pipes receive exactly what they did
// without the display. On a terminal, show_progress redraws one line in place: a carriage
// return, the text of progress_text, and blanks over whatever the line held before. It draws
// at once the first time and then at most every progress_redraw_interval. erase_progress blanks
// the line and puts the cursor back at its start, so that what follows (a failure report, the
// shell's prompt) begins on a clean line; it writes nothing when nothing was drawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kinview {

using ProgressClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds progress_redraw_interval{250};

struct ProgressDisplay {
    int descriptor = -1;
    bool on_terminal = false;  // false: the display writes nothing
    ProgressClock::time_point started;
    std::optional<ProgressClock::time_point> last_drawn;
    // The first report: the pace is measured from it, since the time before it went into
    // loading the database rather than into pictures.
    std::optional<ProgressClock::time_point> first_report;
    std::uint64_t done_at_first_report = 0;
    std::size_t drawn_width = 0;  // characters of the line now on screen, 0 when there is none
};

ProgressDisplay start_progress_display(int descriptor);

void show_progress(ProgressDisplay& display, std::uint64_t done, std::uint64_t total);

// show_progress at a given moment.
void show_progress_at(ProgressDisplay& display, std::uint64_t done, std::uint64_t total,
                      ProgressClock::time_point now);

void erase_progress(ProgressDisplay& display);

// "indexing: 300 of 1000 pictures (30%), 0:12 elapsed, about 0:28 left"; without an estimate
// the part from ", about" on is left out.
std::string progress_text(std::uint64_t done, std::uint64_t total,
                          std::chrono::milliseconds elapsed,
                          std::optional<std::chrono::milliseconds> left);

// How long `left` more pictures take at the pace of `paced` pictures in `pacing_time`; no
// estimate while nothing has been paced.
std::optional<std::chrono::milliseconds> time_left(std::uint64_t paced,
                                                   std::chrono::milliseconds pacing_time,
                                                   std::uint64_t left);

// "0:07", "12:34", "1:02:03".
std::string clock_text(std::chrono::seconds duration);

}  // namespace kinview
