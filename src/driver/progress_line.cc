#include "driver/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace grade_migrate {
namespace {

// Back to the start of the line, and the line cleared from there.
constexpr std::string_view kErase = "\r\x1b[K";

// The time over which the line's rate is taken.
constexpr std::chrono::seconds kRateWindow(10);

// The longest time left shown, in seconds: about 30 years.
constexpr double kLongestEstimate = 1e9;

// Whole seconds as H:MM:SS.
std::string HoursMinutesSeconds(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// The texts of the line, widest first: the parts go in the order of their
// use, and the last is the time left alone.
std::vector<std::string> Layouts(const ProgressFigures& figures) {
  const int64_t total = std::max(figures.pending, figures.copied);
  const int64_t percent = total > 0 ? figures.copied * 100 / total : 100;
  std::string left = "-:--:--";
  if (figures.copied >= total) {
    left = HoursMinutesSeconds(0);
  } else if (figures.rate > 0) {
    const double seconds_left = static_cast<double>(total - figures.copied) / figures.rate;
    // Beyond that a run has stalled rather than slowed.
    if (seconds_left < kLongestEstimate) left = HoursMinutesSeconds(std::llround(seconds_left));
  }
  left += " left";
  const std::string count = std::to_string(figures.copied) + " of " + std::to_string(total);
  const std::string share = "(" + std::to_string(percent) + "%)";
  const std::string rate = std::to_string(std::llround(figures.rate)) + " rows/s";
  const std::string elapsed =
      HoursMinutesSeconds(
          std::chrono::duration_cast<std::chrono::seconds>(figures.elapsed).count()) +
      " elapsed";
  return {
      count + " rows copied " + share + ", " + rate + ", " + elapsed + ", " + left,
      count + " rows copied " + share + ", " + rate + ", " + left,
      count + " rows copied " + share + ", " + left,
      count + " " + share + ", " + left,
      std::to_string(percent) + "%, " + left,
      left,
  };
}

}  // namespace

std::string ProgressText(const ProgressFigures& figures, size_t width) {
  const std::vector<std::string> layouts = Layouts(figures);
  for (const std::string& layout : layouts) {
    if (layout.size() <= width) return layout;
  }
  return layouts.back().substr(0, width);
}

std::string WaitingText(std::string_view why, const ProgressFigures& figures, size_t width) {
  const std::string note = "waiting: " + std::string(why);
  for (const std::string& layout : Layouts(figures)) {
    const std::string text = note + "; " + layout;
    if (text.size() <= width) return text;
  }
  return note.substr(0, width);
}

void RecentRate::Add(std::chrono::nanoseconds elapsed, int64_t copied) {
  samples_.push_back({elapsed, copied});
  // The oldest sample goes once the next one is old enough to start from.
  while (samples_.size() > 2 && samples_[1].elapsed <= elapsed - window_) samples_.pop_front();
}

double RecentRate::RowsPerSecond() const {
  if (samples_.size() < 2) return 0;
  const Sample& from = samples_.front();
  const Sample& to = samples_.back();
  const double seconds = std::chrono::duration<double>(to.elapsed - from.elapsed).count();
  return seconds > 0 ? static_cast<double>(to.copied - from.copied) / seconds : 0;
}

ProgressLine::ProgressLine(int fd, int64_t pending, Clock::time_point start)
    : fd_(fd), pending_(pending), start_(start), rate_(kRateWindow) {
  Redraw(0, start);
}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Redraw(int64_t copied, Clock::time_point now) {
  rate_.Add(now - start_, copied);
  copied_ = copied;
  // A line as long as the terminal is wide would wrap, and "\r" would then
  // go back to the start of its last part only.
  const size_t columns = Columns();
  const size_t width = columns > 0 ? columns - 1 : std::numeric_limits<size_t>::max();
  const ProgressFigures figures{copied, pending_, now - start_, rate_.RowsPerSecond()};
  const std::string text =
      waiting_.empty() ? ProgressText(figures, width) : WaitingText(waiting_, figures, width);
  // Cleared after the text rather than before it, so that it never flickers.
  Write("\r" + text + "\x1b[K");
  shown_ = true;
}

void ProgressLine::SetWaiting(std::string why, Clock::time_point now) {
  waiting_ = std::move(why);
  Redraw(copied_, now);
}

void ProgressLine::Erase() noexcept {
  if (!shown_) return;
  shown_ = false;
  Write(kErase);
}

void ProgressLine::Write(std::string_view text) noexcept {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd_, text.data() + written, text.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      return;
    }
  }
}

size_t ProgressLine::Columns() const noexcept {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* variable = std::getenv("COLUMNS");
  if (variable == nullptr) return 0;
  const std::string_view text(variable);
  size_t columns = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), columns);
  return error == std::errc() && end == text.data() + text.size() ? columns : 0;
}

}  // namespace grade_migrate
