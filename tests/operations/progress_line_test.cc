// The progress line: its text, how often it is drawn, and its place on a terminal.
#include "driver/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace grade_migrate {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Shares and elapsed time round down: 62000 of 70000 is 88.57% and shows as 88%, 1500 ms as
// 0:00:01. The 4.75 s left for 3800 rows at 800 rows/s show as 0:00:05. With no rate, or one as
// small as 1e-9 rows/s, the time left is dashes. 5200 copied of 5000 raises the total to 5200, so
// the share stays at 100%, and 0 of 0 counts as done.
TEST(ProgressTextTest, ShowsRowsRateElapsedAndTimeLeft) {
  struct Case {
    const char* name;
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      {"at the start",
       {0, 5000, seconds(0), 0},
       "0 of 5000 rows copied (0%), 0 rows/s, 0:00:00 elapsed, -:--:-- left"},
      {"nothing copied yet",
       {0, 5000, seconds(3), 0},
       "0 of 5000 rows copied (0%), 0 rows/s, 0:00:03 elapsed, -:--:-- left"},
      {"under way",
       {1200, 5000, milliseconds(1500), 800},
       "1200 of 5000 rows copied (24%), 800 rows/s, 0:00:01 elapsed, 0:00:05 left"},
      // The time left follows the rate given, not copied / elapsed.
      {"slowed down",
       {62000, 70000, seconds(62), 100},
       "62000 of 70000 rows copied (88%), 100 rows/s, 0:01:02 elapsed, 0:01:20 left"},
      {"a slow rate",
       {1000, 4600, seconds(1000), 1},
       "1000 of 4600 rows copied (21%), 1 rows/s, 0:16:40 elapsed, 1:00:00 left"},
      {"hours left",
       {1, 100000, seconds(100), 0.01},
       "1 of 100000 rows copied (0%), 0 rows/s, 0:01:40 elapsed, 2777:45:00 left"},
      {"stalled",
       {3000, 5000, seconds(100), 1e-9},
       "3000 of 5000 rows copied (60%), 0 rows/s, 0:01:40 elapsed, -:--:-- left"},
      {"done",
       {5000, 5000, seconds(10), 500},
       "5000 of 5000 rows copied (100%), 500 rows/s, 0:00:10 elapsed, 0:00:00 left"},
      {"rows that arrived during the run",
       {5200, 5000, seconds(10), 520},
       "5200 of 5200 rows copied (100%), 520 rows/s, 0:00:10 elapsed, 0:00:00 left"},
      {"nothing pending",
       {0, 0, seconds(0), 0},
       "0 of 0 rows copied (100%), 0 rows/s, 0:00:00 elapsed, 0:00:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.figures), c.text) << c.name;
  }
}

// A narrow terminal loses the parts of least use first; the time left stays.
TEST(ProgressTextTest, FitsTheWidthKeepingTheTimeLeft) {
  // 120000 rows remain at 1000 rows/s, hence 0:02:00 left. The full text has 77 characters: at 76
  // the elapsed time goes, which leaves 60. At 59 the rate goes too (47 left), at 46 "rows copied"
  // (35 left), at 34 the counts (17 left) and at 16 the percentage. Below 12 the text is cut at
  // the width.
  const ProgressFigures figures{80000, 200000, seconds(100), 1000};
  struct Case {
    size_t width;
    const char* text;
  } cases[] = {
      {200, "80000 of 200000 rows copied (40%), 1000 rows/s, 0:01:40 elapsed, 0:02:00 left"},
      {77, "80000 of 200000 rows copied (40%), 1000 rows/s, 0:01:40 elapsed, 0:02:00 left"},
      {76, "80000 of 200000 rows copied (40%), 1000 rows/s, 0:02:00 left"},
      {59, "80000 of 200000 rows copied (40%), 0:02:00 left"},
      {46, "80000 of 200000 (40%), 0:02:00 left"},
      {39, "80000 of 200000 (40%), 0:02:00 left"},
      {34, "40%, 0:02:00 left"},
      {16, "0:02:00 left"},
      {12, "0:02:00 left"},
      {7, "0:02:00"},
      {5, "0:02:"},
      {0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(figures, c.width), c.text) << c.width;
  }
}

// The note of a wait goes first and is cut last.
TEST(WaitingTextTest, PutsWhyTheRunWaitsBeforeTheProgress) {
  // The note has 32 characters and "; " adds two, so the progress gets the width less 34: its 47
  // characters fit at 81 but not at 80, and its shortest form of 12 fits at 46. At 45 the progress
  // is dropped whole rather than cut.
  const ProgressFigures figures{80000, 200000, seconds(100), 1000};
  constexpr const char* kWhy = "Threads_running 57 > 40";
  struct Case {
    size_t width;
    const char* text;
  } cases[] = {
      {200,
       "waiting: Threads_running 57 > 40; 80000 of 200000 rows copied (40%), 1000 rows/s, 0:01:40 "
       "elapsed, 0:02:00 left"},
      {81, "waiting: Threads_running 57 > 40; 80000 of 200000 rows copied (40%), 0:02:00 left"},
      {80, "waiting: Threads_running 57 > 40; 80000 of 200000 (40%), 0:02:00 left"},
      {46, "waiting: Threads_running 57 > 40; 0:02:00 left"},
      {45, "waiting: Threads_running 57 > 40"},
      {32, "waiting: Threads_running 57 > 40"},
      {20, "waiting: Threads_run"},
      {0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaitingText(kWhy, figures, c.width), c.text) << c.width;
  }
}

// Samples of elapsed seconds and rows copied.
struct Sample {
  double seconds;
  int64_t copied;
};

// The first sample has copied rows, and rate counts on from there. The 1e-9 keeps the sample at to
// when the repeated additions of step round slightly above it.
std::vector<Sample> Steady(double from, double to, double step, int64_t copied, double rate) {
  std::vector<Sample> samples;
  for (double at = from; at <= to + 1e-9; at += step) {
    samples.push_back({at, copied + static_cast<int64_t>((at - from) * rate)});
  }
  return samples;
}

// Appends without sorting, so second must start later than first ends.
std::vector<Sample> Then(std::vector<Sample> first, const std::vector<Sample>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The rate spans the newest sample and the last one at or before the window's start. Slowed down:
// 62000 rows at 80 s less 61000 at 70 s, over 10 s, is 100. Long passes: the window starts at 35
// s, so the sample at 30 s serves, and (3300 - 3000) / 15 is 20. Fewer than two samples, or no
// time between them, give 0.
TEST(RecentRateTest, TakesTheRateOfTheLastTenSeconds) {
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    double rate;
  } cases[] = {
      {"no sample", {}, 0},
      {"the start only", {{0, 0}}, 0},
      {"steady", Steady(0, 30, 1, 0, 1000), 1000},
      // The whole run's average would be 775 rows/s.
      {"slowed down", Then(Steady(0, 60, 1, 0, 1000), Steady(61, 80, 1, 60100, 100)), 100},
      {"sped up", Then(Steady(0, 60, 1, 0, 100), Steady(61, 80, 1, 7000, 1000)), 1000},
      {"younger than the window", {{0, 0}, {2, 500}, {4, 1500}}, 375},
      // Passes longer than the window: from the last sample before it.
      {"long passes", {{0, 0}, {30, 3000}, {45, 3300}}, 20},
      {"stalled", Then(Steady(0, 5, 1, 0, 1000), Steady(6, 20, 1, 5000, 0)), 0},
      {"two samples at one moment", {{0, 0}, {0, 5}}, 0},
  };
  for (const Case& c : cases) {
    RecentRate rate(seconds(10));
    for (const Sample& sample : c.samples) {
      // Fractional seconds do not convert to whole nanoseconds implicitly, hence the cast.
      rate.Add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::duration<double>(sample.seconds)),
               sample.copied);
    }
    EXPECT_NEAR(rate.RowsPerSecond(), c.rate, 1e-6) << c.name;
  }
}

// A pipe whose reading end never blocks.
class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLineTest() { EXPECT_EQ(pipe2(fds_, O_NONBLOCK), 0); }
  ~ProgressLineTest() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int writer() const { return fds_[1]; }
  // Everything written since the last call.
  std::string Written() {
    std::string text;
    char buffer[4096];
    // With O_NONBLOCK an empty pipe returns -1, which ends the loop; a blocking read would hang,
    // as the test holds the writing end open.
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  // What drawing copied of 10 rows after elapsed at rate shows.
  static std::string Drawn(int64_t copied, ProgressLine::Clock::duration elapsed, double rate) {
    // The carriage return goes to the line's start, and the escape sequence clears what a longer
    // text left behind the new one.
    return "\r" + ProgressText({copied, 10, elapsed, rate}) + "\x1b[K";
  }

  // Tests pass times counted from here instead of sleeping, so the expected rates are known: 4
  // rows after 1500 ms are 4 / 1.5 rows/s.
  const ProgressLine::Clock::time_point start_ = ProgressLine::Clock::now();

 private:
  int fds_[2];
};

TEST_F(ProgressLineTest, DrawsInPlaceStepsAsideAndLeavesNothingBehind) {
  {
    ProgressLine progress(writer(), 10, start_);
    EXPECT_EQ(Written(), Drawn(0, milliseconds(0), 0));
    progress.Redraw(4, start_ + milliseconds(1500));
    EXPECT_EQ(Written(), Drawn(4, milliseconds(1500), 4 / 1.5));
    progress.Erase();
    EXPECT_EQ(Written(), "\r\x1b[K");
    // Nothing is displayed now, so a second erase writes no bytes.
    progress.Erase();
    EXPECT_EQ(Written(), "");
    progress.Redraw(10, start_ + seconds(2));
    EXPECT_EQ(Written(), Drawn(10, seconds(2), 5));
  }
  // The destructor has cleared the line drawn last.
  EXPECT_EQ(Written(), "\r\x1b[K");
  {
    ProgressLine progress(writer(), 10, start_);
    progress.Erase();
    Written();
  }
  EXPECT_EQ(Written(), "");
}

TEST_F(ProgressLineTest, ShowsWhyTheRunWaitsUntilTheWaitEnds) {
  ProgressLine progress(writer(), 10, start_);
  progress.Redraw(4, start_ + seconds(2));
  Written();
  // The note is drawn at once, with the 4 rows of the last redraw and the rate up to the new time,
  // 4 / 3.
  progress.SetWaiting("Threads_running 57 > 40", start_ + seconds(3));
  EXPECT_EQ(Written(),
            "\r" + WaitingText("Threads_running 57 > 40", {4, 10, seconds(3), 4 / 3.0}) + "\x1b[K");
  // A line written meanwhile leaves the note in place.
  progress.Erase();
  progress.Redraw(4, start_ + seconds(4));
  EXPECT_EQ(
      Written(),
      "\r\x1b[K\r" + WaitingText("Threads_running 57 > 40", {4, 10, seconds(4), 1}) + "\x1b[K");
  // An empty reason ends the wait and draws the plain progress at once.
  progress.SetWaiting("", start_ + seconds(5));
  EXPECT_EQ(Written(), Drawn(4, seconds(5), 0.8));
}

// On Linux, writes to /dev/full fail with ENOSPC. No output is compared: the test passes when
// drawing, erasing and the destructor get through without an exception or a crash. The inner scope
// ends the line before its descriptor is closed.
TEST(ProgressLineFailureTest, AWriteThatFailsIsIgnored) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  {
    ProgressLine progress(full, 10, ProgressLine::Clock::now());
    progress.Redraw(1, ProgressLine::Clock::now());
    progress.Erase();
    progress.Redraw(2, ProgressLine::Clock::now());
  }
  close(full);
}

}  // namespace
}  // namespace grade_migrate
