// The progress line of index mode: its text, and the bytes it draws, paces and erases on a
// descriptor taken for a terminal (a pipe stands in for it and is read back).
#include "tool/progress_display.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace kinview {
namespace {

// "\r", the text, then `blanks` spaces: one redraw of the line.
std::string redraw(const std::string& text, std::size_t blanks = 0) {
    std::string line = "\r";
    line += text;
    line.append(blanks, ' ');
    return line;
}

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ClockText, MinutesAndSecondsThenHours) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},           {7, "0:07"},     {59, "0:59"},      {60, "1:00"},
        {754, "12:34"},        {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"},
        {360000, "100:00:00"}, {-5, "0:00"},  // a clock that went backwards shows no negative time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock_text(seconds(c.seconds)), c.text) << c.seconds;
    }
}

TEST(ProgressText, CountsPercentElapsedAndEstimate) {
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        long long elapsed_ms;
        std::optional<long long> left_ms;
        const char* text;
    } cases[] = {
        {0, 95, 1500, std::nullopt, "indexing: 0 of 95 pictures (0%), 0:01 elapsed"},
        {30, 95, 3000, 6500, "indexing: 30 of 95 pictures (31%), 0:03 elapsed, about 0:07 left"},
        // The percent is rounded down, so that 100% means done; the time left is rounded up,
        // so that 0:00 does.
        {94, 95, 94000, 1, "indexing: 94 of 95 pictures (98%), 1:34 elapsed, about 0:01 left"},
        {95, 95, 2000, 0, "indexing: 95 of 95 pictures (100%), 0:02 elapsed, about 0:00 left"},
        {3000000000, 6000000000, 7200000, 7200000,
         "indexing: 3000000000 of 6000000000 pictures (50%), 2:00:00 elapsed, "
         "about 2:00:00 left"},
    };
    for (const auto& c : cases) {
        std::optional<milliseconds> left;
        if (c.left_ms) left = milliseconds(*c.left_ms);
        EXPECT_EQ(progress_text(c.done, c.total, milliseconds(c.elapsed_ms), left), c.text)
            << c.done << " of " << c.total;
    }
}

TEST(TimeLeft, ThePaceOfThePicturesDoneSoFar) {
    EXPECT_EQ(time_left(0, milliseconds(5000), 10), std::nullopt);
    EXPECT_EQ(time_left(30, milliseconds(3000), 65), milliseconds(6500));
    EXPECT_EQ(time_left(30, milliseconds(3000), 0), milliseconds(0));
    EXPECT_EQ(time_left(1, milliseconds(100000), 99), milliseconds(9900000));
    // Beyond what a 64-bit product of time and pictures holds.
    EXPECT_EQ(time_left(4000000000, milliseconds(40000000000), 4000000000),
              milliseconds(40000000000));
}

// A display on the write end of a pipe, taken for a terminal.
class DrawnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        display.descriptor = ends[1];
        display.on_terminal = true;
        display.started = start;
    }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
    std::string drawn() {
        std::string bytes;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    int ends[2] = {-1, -1};
    ProgressClock::time_point start{};
    ProgressDisplay display;
};

TEST_F(DrawnDisplay, FirstDrawAtOnceThenAtMostEveryInterval) {
    // The first report has no pace yet: the time before it went into loading the database.
    show_progress_at(display, 30, 95, start + seconds(2));
    EXPECT_EQ(drawn(), redraw("indexing: 30 of 95 pictures (31%), 0:02 elapsed"));

    show_progress_at(display, 60, 95, start + seconds(2) + progress_redraw_interval / 2);
    EXPECT_EQ(drawn(), "") << "redrawn sooner than the interval";

    // 30 pictures in the 3 s since the first report: the 35 left take 3.5 s, shown as 0:04.
    show_progress_at(display, 60, 95, start + seconds(5));
    const std::string longer = "indexing: 60 of 95 pictures (63%), 0:05 elapsed, about 0:04 left";
    EXPECT_EQ(drawn(), redraw(longer)) << "the pace counts from the first report";

    show_progress_at(display, 90, 95, start + seconds(8));
    const std::string text = "indexing: 90 of 95 pictures (94%), 0:08 elapsed, about 0:01 left";
    EXPECT_EQ(drawn(), redraw(text));

    show_progress_at(display, 95, 95, start + seconds(9));
    const std::string shorter = "indexing: 95 of 95 pictures (100%), 0:09 elapsed";
    EXPECT_EQ(drawn(), redraw(shorter + ", about 0:00 left"));
}

TEST_F(DrawnDisplay, ShorterLineBlanksTheRestOfTheLongerOne) {
    show_progress_at(display, 1, 100, start);
    show_progress_at(display, 2, 100, start + seconds(100));
    const std::string longer = "indexing: 2 of 100 pictures (2%), 1:40 elapsed, about 2:43:20 left";
    ASSERT_EQ(drawn(), redraw("indexing: 1 of 100 pictures (1%), 0:00 elapsed") + redraw(longer));

    show_progress_at(display, 99, 100, start + seconds(101));
    const std::string text = "indexing: 99 of 100 pictures (99%), 1:41 elapsed, about 0:02 left";
    EXPECT_EQ(drawn(), redraw(text, longer.size() - text.size()));
}

TEST_F(DrawnDisplay, EraseBlanksTheLineAndReturnsToItsStart) {
    erase_progress(display);
    EXPECT_EQ(drawn(), "") << "nothing was drawn, so nothing is erased";

    show_progress_at(display, 30, 95, start);
    const std::size_t width = drawn().size() - 1;
    erase_progress(display);
    EXPECT_EQ(drawn(), redraw("", width) + "\r");
    erase_progress(display);
    EXPECT_EQ(drawn(), "") << "erased twice";
}

TEST(ProgressDisplay, NothingReachesADescriptorThatIsNoTerminal) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    ProgressDisplay display = start_progress_display(ends[1]);
    EXPECT_FALSE(display.on_terminal);
    show_progress(display, 30, 95);
    erase_progress(display);
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), -1) << "the display wrote to a pipe";
    close(ends[0]);
    close(ends[1]);
}

TEST(ProgressDisplay, AFailedWriteEndsTheDisplay) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_NE(full, -1);
    ProgressDisplay display;
    display.descriptor = full;
    display.on_terminal = true;
    show_progress(display, 30, 95);
    EXPECT_FALSE(display.on_terminal);
    EXPECT_EQ(display.drawn_width, 0u);
    close(full);
}

}  // namespace
}  // namespace kinview
