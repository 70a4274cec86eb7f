// The progress line: its text, how often it is drawn, and its place on a terminal.
#include "driver/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

namespace grade_migrate {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressTextTest, ShowsRowsRateElapsedAndTimeLeft) {
  struct Case {
    int64_t copied;
    int64_t pending;
    std::chrono::nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {0, 5000, seconds(0), "0 of 5000 rows copied (0%), 0 rows/s, 0:00:00 elapsed, -:--:-- left"},
      {0, 5000, seconds(3), "0 of 5000 rows copied (0%), 0 rows/s, 0:00:03 elapsed, -:--:-- left"},
      {1200, 5000, milliseconds(1500),
       "1200 of 5000 rows copied (24%), 800 rows/s, 0:00:01 elapsed, 0:00:05 left"},
      {1000, 4600, seconds(1000),
       "1000 of 4600 rows copied (21%), 1 rows/s, 0:16:40 elapsed, 1:00:00 left"},
      {1, 100000, seconds(100),
       "1 of 100000 rows copied (0%), 0 rows/s, 0:01:40 elapsed, 2777:45:00 left"},
      {5000, 5000, seconds(10),
       "5000 of 5000 rows copied (100%), 500 rows/s, 0:00:10 elapsed, 0:00:00 left"},
      // Rows that arrived during the run.
      {5200, 5000, seconds(10),
       "5200 of 5000 rows copied (100%), 520 rows/s, 0:00:10 elapsed, 0:00:00 left"},
      {0, 0, seconds(0), "0 of 0 rows copied (100%), 0 rows/s, 0:00:00 elapsed, 0:00:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.copied, c.pending, c.elapsed), c.text);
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
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  // What drawing copied of 10 rows after elapsed shows.
  static std::string Drawn(int64_t copied, ProgressLine::Clock::duration elapsed) {
    return "\r" + ProgressText(copied, 10, elapsed) + "\x1b[K";
  }

  const ProgressLine::Clock::time_point start_ = ProgressLine::Clock::now();

 private:
  int fds_[2];
};

TEST_F(ProgressLineTest, DrawsInPlaceStepsAsideAndLeavesNothingBehind) {
  {
    ProgressLine progress(writer(), 10, start_);
    EXPECT_EQ(Written(), Drawn(0, milliseconds(0)));
    progress.Redraw(4, start_ + milliseconds(1500));
    EXPECT_EQ(Written(), Drawn(4, milliseconds(1500)));
    progress.Erase();
    EXPECT_EQ(Written(), "\r\x1b[K");
    progress.Erase();
    EXPECT_EQ(Written(), "");
    progress.Redraw(10, start_ + seconds(2));
    EXPECT_EQ(Written(), Drawn(10, seconds(2)));
  }
  EXPECT_EQ(Written(), "\r\x1b[K");
  {
    ProgressLine progress(writer(), 10, start_);
    progress.Erase();
    Written();
  }
  EXPECT_EQ(Written(), "");
}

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

TEST(ProgressLineTerminalTest, IsCutToTheTerminalsWidth) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 30;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  const auto start = ProgressLine::Clock::now();
  { ProgressLine progress(terminal, 5000, start); }
  close(terminal);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  close(master);
  EXPECT_EQ(written, "\r" + ProgressText(0, 5000, seconds(0)).substr(0, 29) + "\x1b[K\r\x1b[K");
}

}  // namespace
}  // namespace grade_migrate
