#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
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
    console.Flush();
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
    console.Flush();
    EXPECT_EQ(file.Contents(), c.expected) << c.locale;
  }
}

TEST(ConsoleTest, KeepsLinesToAPipeUntilFlush) {
  Pipe pipe;
  Console console(pipe.writer(), "UTF-8");
  console.WriteLine("one");
  console.WriteLine("two");
  EXPECT_FALSE(Readable(pipe.reader(), 0));
  console.Flush();
  ASSERT_TRUE(Readable(pipe.reader(), 1000));
  EXPECT_EQ(ReadAvailable(pipe.reader()), "one\r\ntwo\r\n");
}

TEST(ConsoleTest, WritesEachLineToATerminalAtOnce) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);  // no LF to CR LF mapping by the terminal itself
  tcsetattr(terminal, TCSANOW, &raw);
  {
    Console console(terminal, "UTF-8");
    console.WriteLine("one");
    ASSERT_TRUE(Readable(master, 1000));
    EXPECT_EQ(ReadAvailable(master), "one\r\n");
  }
  close(terminal);
  close(master);
}

TEST(ConsoleTest, WritesOutWhenTheBufferFills) {
  TempFile file;
  Console console(file.fd(), "UTF-8");
  const std::string line(98, 'x');
  for (int i = 0; i < 1000; ++i) console.WriteLine(line);
  const size_t before_flush = file.Contents().size();
  EXPECT_GT(before_flush, 0u);
  EXPECT_LT(before_flush, 100'000u);
  console.Flush();
  EXPECT_EQ(file.Contents().size(), 100'000u);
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
    console.WriteLine(line);
    EXPECT_NO_THROW(console.Flush());
  }
  pipe.CloseWriter();
  reader.join();
  EXPECT_TRUE(received == expected)
      << "received " << received.size() << " of " << expected.size() << " bytes";
}

TEST(ConsoleTest, DestructionDoesNotFlush) {
  TempFile file;
  { Console(file.fd(), "UTF-8").WriteLine("lost"); }
  EXPECT_EQ(file.Contents(), "");
}

// Ignores SIGPIPE for one test, as the program does for its whole run.
class ConsoleErrorTest : public ::testing::Test {
 protected:
  ConsoleErrorTest() : saved_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~ConsoleErrorTest() override { std::signal(SIGPIPE, saved_); }

 private:
  void (*saved_)(int);
};

// Flushes, expecting EInOutError with the given errno.
void ExpectFlushFails(Console& console, int error_code) {
  try {
    console.Flush();
    ADD_FAILURE() << "Flush did not throw";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), ("I/O error " + std::to_string(error_code)).c_str());
    EXPECT_EQ(error.error_code(), error_code);
  }
}

TEST_F(ConsoleErrorTest, FullDiskFailsAtFlush) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  {
    Console console(full, "UTF-8");
    console.WriteLine("line");
    ExpectFlushFails(console, 28);
    // What could not be written is dropped, not reported again.
    EXPECT_NO_THROW(console.Flush());
  }
  close(full);
}

TEST_F(ConsoleErrorTest, ClosedPipeFailsAtFlush) {
  Pipe pipe;
  pipe.CloseReader();
  Console console(pipe.writer(), "UTF-8");
  console.WriteLine("line");
  ExpectFlushFails(console, 32);
}

// On a terminal the line is written at once, so its failure comes from
// WriteLine.
TEST_F(ConsoleErrorTest, HungUpTerminalFailsAtTheLine) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  {
    Console console(terminal, "UTF-8");
    close(master);  // the terminal hangs up
    try {
      console.WriteLine("line");
      ADD_FAILURE() << "WriteLine did not throw";
    } catch (const EInOutError& error) {
      EXPECT_STREQ(error.what(), "I/O error 5");
    }
  }
  close(terminal);
}

}  // namespace
}  // namespace grade_migrate
