// The live progress of a run, one line on a terminal.
#ifndef GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_
#define GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace grade_migrate {

// The text of the line: rows copied of the rows pending at start, the
// percentage, rows per second, elapsed time and the time left at that rate,
// e.g. "1200 of 5000 rows copied (24%), 800 rows/s, 0:00:01 elapsed, 0:00:05
// left". Rows that arrive during the run can take copied beyond pending; the
// percentage then stays at 100 and nothing is left.
std::string ProgressText(int64_t copied, int64_t pending, std::chrono::nanoseconds elapsed);

// Keeps one line of ProgressText at the bottom of a terminal, drawn in place
// ("\r", the text, erase to the end of the line) and cut to the terminal's
// width. Whoever writes other lines to the same terminal calls Erase before
// and Redraw after. Write failures are ignored: the progress never fails the
// run. Owned by the driver for the passes of a run; not thread-safe.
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
  // shown, if any. Throws nothing but std::bad_alloc.
  void Redraw(int64_t copied, Clock::time_point now);

  // Takes the line off the terminal, leaving the cursor at the start of the
  // emptied line. Does nothing when no line is shown. Never throws.
  void Erase() noexcept;

 private:
  // Writes text whole, or as much as the terminal takes.
  void Write(std::string_view text) noexcept;
  // The terminal's width in columns; 0 when unknown.
  size_t Columns() const noexcept;

  int fd_;
  int64_t pending_;
  Clock::time_point start_;
  bool shown_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_PROGRESS_LINE_H_
