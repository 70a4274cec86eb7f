// The progress line drawn on a real terminal: its width, from the terminal or
// from COLUMNS where the terminal tells none.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "driver/progress_line.h"

namespace grade_migrate {
namespace {

// What a ProgressLine of 5000 pending rows writes to a raw terminal of
// columns from its start to its end.
std::string DrawnOnTerminal(unsigned short columns) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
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
  return written;
}

TEST(ProgressLineTerminalTest, FitsTheTerminalsWidth) {
  EXPECT_EQ(DrawnOnTerminal(30), "\r0 of 5000 (0%), -:--:-- left\x1b[K\r\x1b[K");
}

// COLUMNS set for the scope of the object, or unset with a null value.
class ScopedColumns {
 public:
  explicit ScopedColumns(const char* value) {
    if (const char* old = std::getenv("COLUMNS")) old_ = old;
    value ? setenv("COLUMNS", value, 1) : unsetenv("COLUMNS");
  }
  ~ScopedColumns() { old_ ? setenv("COLUMNS", old_->c_str(), 1) : unsetenv("COLUMNS"); }
  ScopedColumns(const ScopedColumns&) = delete;
  ScopedColumns& operator=(const ScopedColumns&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(ProgressLineTerminalTest, TakesTheWidthFromColumnsWhenTheTerminalTellsNone) {
  const std::string full = "0 of 5000 rows copied (0%), 0 rows/s, 0:00:00 elapsed, -:--:-- left";
  struct Case {
    const char* name;
    unsigned short terminal_columns;
    const char* columns;
    std::string text;
  } cases[] = {
      {"the terminal's width", 30, nullptr, "0 of 5000 (0%), -:--:-- left"},
      {"the terminal's width over COLUMNS", 30, "200", "0 of 5000 (0%), -:--:-- left"},
      {"COLUMNS where the terminal tells none", 0, "30", "0 of 5000 (0%), -:--:-- left"},
      {"no width", 0, nullptr, full},
      {"COLUMNS that is no number", 0, "30x", full},
      {"COLUMNS that is empty", 0, "", full},
  };
  for (const Case& c : cases) {
    ScopedColumns columns(c.columns);
    EXPECT_EQ(DrawnOnTerminal(c.terminal_columns), "\r" + c.text + "\x1b[K\r\x1b[K") << c.name;
  }
}

}  // namespace
}  // namespace grade_migrate
