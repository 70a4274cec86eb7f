#include "driver/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace grade_migrate {
namespace {

// Back to the start of the line, and the line cleared from there.
constexpr std::string_view kErase = "\r\x1b[K";

// Whole seconds as H:MM:SS.
std::string HoursMinutesSeconds(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

std::string ProgressText(int64_t copied, int64_t pending, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const int64_t percent = pending > 0 ? std::min<int64_t>(100, copied * 100 / pending) : 100;
  const double rate = seconds > 0 ? static_cast<double>(copied) / seconds : 0;
  std::string left = "-:--:--";
  if (copied >= pending) {
    left = HoursMinutesSeconds(0);
  } else if (copied > 0 && seconds > 0) {
    left = HoursMinutesSeconds(std::llround(static_cast<double>(pending - copied) / rate));
  }
  return std::to_string(copied) + " of " + std::to_string(pending) + " rows copied (" +
         std::to_string(percent) + "%), " + std::to_string(std::llround(rate)) + " rows/s, " +
         HoursMinutesSeconds(static_cast<int64_t>(seconds)) + " elapsed, " + left + " left";
}

ProgressLine::ProgressLine(int fd, int64_t pending, Clock::time_point start)
    : fd_(fd), pending_(pending), start_(start) {
  Redraw(0, start);
}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Redraw(int64_t copied, Clock::time_point now) {
  std::string text = ProgressText(copied, pending_, now - start_);
  // A line longer than the terminal would wrap, and "\r" would then go back
  // to the start of its last part only.
  if (const size_t columns = Columns(); columns > 1 && text.size() >= columns) {
    text.resize(columns - 1);
  }
  // Cleared after the text rather than before it, so that it never flickers.
  Write("\r" + text + "\x1b[K");
  shown_ = true;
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
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace grade_migrate
