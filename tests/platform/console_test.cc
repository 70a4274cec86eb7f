#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/exceptions.h"
#include "support/scoped_locale.h"

namespace grade_migrate {
namespace {

using ::grade_migrate::testing::ScopedLocale;

// An unnamed temporary file, closed at the end of the test.
class TempFile {
 public:
  TempFile() : file_(std::tmpfile()) {}
  ~TempFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  int fd() const { return fileno(file_); }
  std::string Contents() const {
    std::string contents;
    char chunk[4096];
    ssize_t count;
    off_t offset = 0;
    while ((count = pread(fd(), chunk, sizeof chunk, offset)) > 0) {
      contents.append(chunk, static_cast<size_t>(count));
      offset += count;
    }
    return contents;
  }

 private:
  std::FILE* file_;
};

// A pipe; either end can be closed early.
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseReader();
    CloseWriter();
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void CloseReader() { Close(fds_[0]); }
  void CloseWriter() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2];
};

// A pseudo-terminal in raw mode, so that the bytes written to it arrive at
// its master as they are (no LF to CR LF mapping by the terminal itself).
class RawTerminal {
 public:
  RawTerminal() {
    if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(terminal_, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal_, TCSANOW, &raw);
  }
  ~RawTerminal() {
    CloseMaster();
    if (terminal_ >= 0) close(terminal_);
  }
  bool open() const { return terminal_ >= 0; }
  int fd() const { return terminal_; }
  int master() const { return master_; }
  // Hangs the terminal up.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

// True when fd has bytes to read within timeout_ms.
bool Readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN) != 0;
}

std::string ReadAvailable(int fd) {
  char chunk[4096];
  const ssize_t count = read(fd, chunk, sizeof chunk);
  return count > 0 ? std::string(chunk, static_cast<size_t>(count)) : std::string();
}

TEST(ConsoleTest, ConvertsToTheCharacterSetAndEndsLinesWithCrLf) {
  struct Case {
    const char* codeset;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"UTF-8", "h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80\r\n"},
      {"ISO-8859-1", "h\xC3\xA9llo", "h\xE9llo\r\n"},
      // A character the set lacks: a close equivalent, else "?".
      {"ISO-8859-1", "5 \xE2\x82\xAC", "5 EUR\r\n"},
      {"ISO-8859-1", "smile \xF0\x9F\x98\x80 end", "smile ? end\r\n"},
      {"ASCII", "caf\xC3\xA9", "caf?\r\n"},
      // Bytes that are not UTF-8, and a sequence cut off at the end.
      {"ISO-8859-1",
       "a\xFF"
       "b",
       "a?b\r\n"},
      {"ISO-8859-1", "a\xE2\x82", "a?\r\n"},
      {"ISO-8859-1", "", "\r\n"},
      {"ISO-8859-1", std::string(100'000, 'x') + "\xC3\xA9",
       std::string(100'000, 'x') + "\xE9\r\n"},
  };
  for (const Case& c : cases) {
    TempFile file;
    Console console(file.fd(), c.codeset);
    console.WriteLine(c.text);
    EXPECT_EQ(file.Contents(), c.expected) << c.codeset << " " << c.text.substr(0, 40);
  }
}

// Without a codeset given, the locale's is read at the first line, after the
// program has set its locale.
TEST(ConsoleTest, UsesTheLocalesCharacterSetAtTheFirstLine) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"C.UTF-8", "caf\xC3\xA9\r\n"},
      {"C", "caf?\r\n"},
  };
  for (const Case& c : cases) {
    TempFile file;
    Console console(file.fd());
    ScopedLocale locale(c.locale);
    ASSERT_TRUE(locale.switched()) << c.locale;
    console.WriteLine("caf\xC3\xA9");
    EXPECT_EQ(file.Contents(), c.expected) << c.locale;
  }
}

// What has arrived at the reading end of fd so far: everything it offers
// within 200 ms of the last arrival.
std::string Arrived(int fd) {
  std::string text;
  while (Readable(fd, 200)) {
    const std::string more = ReadAvailable(fd);
    if (more.empty()) break;
    text += more;
  }
  return text;
}

// A log read while the run goes on, or left behind by a killed run, must
// hold every line written so far: nothing waits for more lines or an exit.
TEST(ConsoleTest, WritesEachLineOutAtOnceWhateverTheOutput) {
  TempFile file;
  Pipe pipe;
  RawTerminal terminal;
  ASSERT_TRUE(terminal.open());
  struct Case {
    const char* name;
    int fd;
    std::function<std::string()> arrived;  // since the last call
  } cases[] = {
      {"file", file.fd(),
       [&file, seen = size_t{0}]() mutable {
         const std::string contents = file.Contents();
         const std::string fresh = contents.substr(seen);
         seen = contents.size();
         return fresh;
       }},
      {"pipe", pipe.writer(), [&pipe] { return Arrived(pipe.reader()); }},
      {"terminal", terminal.fd(), [&terminal] { return Arrived(terminal.master()); }},
  };
  for (Case& c : cases) {
    Console console(c.fd, "UTF-8");
    console.WriteLine("one");
    EXPECT_EQ(c.arrived(), "one\r\n") << c.name;
    console.WriteLine("two");
    EXPECT_EQ(c.arrived(), "two\r\n") << c.name;
  }
}

// Interrupts the test's writes with a signal every millisecond, without
// SA_RESTART: a blocked write then returns EINTR or a partial count.
class InterruptedWriteTest : public ::testing::Test {
 protected:
  InterruptedWriteTest() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, &saved_action_);
    const itimerval every_millisecond{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_millisecond, nullptr);
  }
  ~InterruptedWriteTest() override {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_action_, nullptr);
  }

 private:
  struct sigaction saved_action_ {};
};

// A pipe already full and a line far larger than it holds, read late and
// slowly by a thread that the signal never reaches: the first writes are
// interrupted before any byte goes (EINTR), later ones part way.
TEST_F(InterruptedWriteTest, RetriesAndContinuesTheWrite) {
  std::string line;
  for (int i = 0; line.size() < 1'000'000; ++i) line += std::to_string(i) + ",";
  Pipe pipe;
  fcntl(pipe.writer(), F_SETFL, O_NONBLOCK);
  std::string expected;
  const std::string filler(4096, 'f');
  ssize_t count;
  while ((count = write(pipe.writer(), filler.data(), filler.size())) > 0) {
    expected.append(filler, 0, static_cast<size_t>(count));
  }
  fcntl(pipe.writer(), F_SETFL, 0);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  std::string received;
  std::thread reader([&] {
    usleep(50'000);
    char chunk[4096];
    ssize_t read_count;
    while ((read_count = read(pipe.reader(), chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<size_t>(read_count));
      usleep(100);
    }
  });
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  expected += line + "\r\n";
  {
    Console console(pipe.writer(), "UTF-8");
    EXPECT_NO_THROW(console.WriteLine(line));
  }
  pipe.CloseWriter();
  reader.join();
  EXPECT_TRUE(received == expected)
      << "received " << received.size() << " of " << expected.size() << " bytes";
}

// Ignores SIGPIPE for one test, as the program does for its whole run.
class ConsoleErrorTest : public ::testing::Test {
 protected:
  ConsoleErrorTest() : saved_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~ConsoleErrorTest() override { std::signal(SIGPIPE, saved_); }

 private:
  void (*saved_)(int);
};

// Writes a line, expecting EInOutError with the given errno.
void ExpectLineFails(Console& console, int error_code) {
  try {
    console.WriteLine("line");
    ADD_FAILURE() << "WriteLine did not throw";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), ("I/O error " + std::to_string(error_code)).c_str());
    EXPECT_EQ(error.error_code(), error_code);
  }
}

TEST_F(ConsoleErrorTest, AFailedWriteFailsItsLine) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Pipe closed;
  closed.CloseReader();
  RawTerminal hung_up;
  ASSERT_TRUE(hung_up.open());
  hung_up.CloseMaster();
  struct Case {
    const char* name;
    int fd;
    int error_code;
  } cases[] = {
      {"full disk", full, 28},
      {"reader gone", closed.writer(), 32},
      {"terminal hung up", hung_up.fd(), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console(c.fd, "UTF-8");
    ExpectLineFails(console, c.error_code);
    // Each line is tried afresh.
    ExpectLineFails(console, c.error_code);
  }
  close(full);
}

// What a failed write could not hand over is dropped, not sent with the next
// line.
TEST_F(ConsoleErrorTest, TheNextLineAfterAFailureGoesOutAlone) {
  Pipe pipe;
  fcntl(pipe.writer(), F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  while (write(pipe.writer(), filler.data(), filler.size()) > 0) {
  }
  Console console(pipe.writer(), "UTF-8");
  ExpectLineFails(console, EAGAIN);
  fcntl(pipe.reader(), F_SETFL, O_NONBLOCK);
  std::string drained;
  for (std::string more; !(more = ReadAvailable(pipe.reader())).empty();) drained += more;
  EXPECT_EQ(drained.find_first_not_of('f'), std::string::npos);
  console.WriteLine("next");
  EXPECT_EQ(ReadAvailable(pipe.reader()), "next\r\n");
}

}  // namespace
}  // namespace grade_migrate
