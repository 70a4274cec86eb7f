// The live progress of a run, one line on a terminal.
#ifndef GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_
#define GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

namespace grade_migrate {

// What the line shows at one moment of a run.
struct ProgressFigures {
  int64_t copied = 0;   // rows copied since the start
  int64_t pending = 0;  // rows pending at the start
  std::chrono::nanoseconds elapsed{0};
  double rate = 0;  // rows per second lately (RecentRate); 0 while unknown
};

// The text of the line, at most width characters: rows copied of the rows
// pending, the percentage, the rate, the elapsed time and the time left at
// that rate, e.g. "1200 of 5000 rows copied (24%), 800 rows/s, 0:00:01
// elapsed, 0:00:05 left". Where that is too wide, the parts go in the order
// of their use: the elapsed time first, then the rate, the words, the counts
// and the percentage; the time left stays to the last, cut itself only on a
// terminal too narrow for it. The time left is "-:--:--" while the rate is 0.
// Rows that arrive during the run take copied beyond pending: the total then
// grows with copied, so the count stays at 100% and nothing is left.
std::string ProgressText(const ProgressFigures& figures,
                         size_t width = std::numeric_limits<size_t>::max());

// The text of the line while the run waits before a pass: "waiting: " and
// why, then "; " and the widest form of ProgressText that fits the rest of
// width, e.g. "waiting: Threads_running 57 > 40; 1200 of 5000 rows copied
// (24%), ...". Where not even the time left fits, the note alone, cut
// itself only on a terminal too narrow for it.
std::string WaitingText(std::string_view why, const ProgressFigures& figures,
                        size_t width = std::numeric_limits<size_t>::max());

// The rate of copying over about the last window of a run, so that the time
// left follows a run that slows down or speeds up rather than the average of
// the whole run.
class RecentRate {
 public:
  explicit RecentRate(std::chrono::nanoseconds window) : window_(window) {}

  // Records that copied rows had been copied elapsed after the start;
  // elapsed never goes back.
  void Add(std::chrono::nanoseconds elapsed, int64_t copied);

  // Rows per second between the newest sample and the last one taken at
  // least window before it (the first one while the run is younger): the
  // rate over the window, or over the one pass that spans it. 0 without two
  // samples apart in time.
  double RowsPerSecond() const;

 private:
  struct Sample {
    std::chrono::nanoseconds elapsed;
    int64_t copied;
  };

  std::chrono::nanoseconds window_;
  std::deque<Sample> samples_;  // oldest first; only those the window needs
};

// Keeps one line of ProgressText at the bottom of a terminal, drawn in place
// ("\r", the text, erase to the end of the line) and fitted to the terminal's
// width; its rate is that of the last 10 seconds. Whoever writes other lines
// to the same terminal calls Erase before and Redraw after. Write failures
// are ignored: the progress never fails the run. Owned by the driver for the
// passes of a run; not thread-safe.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws "0 of pending" on fd, which the caller keeps open for the
  // ProgressLine's lifetime. start is when the copying begins. Throws nothing
  // but std::bad_alloc.
  ProgressLine(int fd, int64_t pending, Clock::time_point start);
  // Erases the line. Never throws.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Draws the line for the rows copied since start, in place of the one
  // shown, if any; now never goes back. Throws nothing but std::bad_alloc.
  void Redraw(int64_t copied, Clock::time_point now);

  // Shows why the run waits (WaitingText) from now on, or the plain progress
  // again when why is empty; draws the line at once with the rows last
  // given. Throws nothing but std::bad_alloc.
  void SetWaiting(std::string why, Clock::time_point now);

  // Takes the line off the terminal, leaving the cursor at the start of the
  // emptied line. Does nothing when no line is shown. Never throws.
  void Erase() noexcept;

 private:
  // Writes text whole, or as much as the terminal takes.
  void Write(std::string_view text) noexcept;
  // The terminal's width in columns; COLUMNS where the terminal tells none
  // (a serial line, some emulators); 0 when neither does.
  size_t Columns() const noexcept;

  int fd_;
  int64_t pending_;
  Clock::time_point start_;
  RecentRate rate_;
  int64_t copied_ = 0;   // as last drawn
  std::string waiting_;  // why the run waits; empty while it does not
  bool shown_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_
