// The program's printer for standard output.
#ifndef GRADE_MIGRATE_PLATFORM_CONSOLE_H_
#define GRADE_MIGRATE_PLATFORM_CONSOLE_H_

#include <iconv.h>

#include <memory>
#include <string>
#include <string_view>

namespace grade_migrate {

// Writes lines of UTF-8 text to a file descriptor in the locale's character
// set, each line ending CR LF. A character the set lacks becomes a substitute
// (a close equivalent or "?"); no line is ever refused or dropped for its
// text. Each line goes out in one write as soon as its line end is taken in,
// whatever fd is (a terminal, a file, a pipe): a log read while the run goes
// on, or left by a run that was killed, holds every line written so far.
//
// The process must ignore SIGPIPE (the driver does) so that writing to a pipe
// whose reader has gone fails with EPIPE, raised as EInOutError, instead of
// killing the process.
//
// The program owns one, for the whole run. Not thread-safe.
class Console {
 public:
  // Prints to fd, which the caller keeps open for the Console's lifetime and
  // closes itself. The character set is nl_langinfo(CODESET), read when the
  // first line is written; the caller has already called setlocale(LC_ALL,
  // ""). Throws nothing.
  explicit Console(int fd);

  // As Console(fd), but converting to codeset (an iconv name such as
  // "ISO-8859-1") whatever the locale.
  Console(int fd, std::string codeset);

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ~Console();

  // Writes utf8_text and CR LF. The whole line is taken in before any write
  // is tried; a failed write then throws EInOutError with errno, and the
  // part of the line that could not be written is dropped.
  void WriteLine(std::string_view utf8_text);

 private:
  // Closes an iconv descriptor.
  struct IconvCloser {
    using pointer = iconv_t;
    void operator()(iconv_t descriptor) const;
  };

  // Opens the converter for codeset_ (or the locale's) at the first line.
  void ChooseConverter();
  // Appends text, converted to the output character set, to line_.
  void AppendConverted(std::string_view text);
  // Writes line_ out and empties it; throws EInOutError on failure.
  void WriteOut();

  int fd_;
  std::string codeset_;  // empty: the locale's
  bool converter_chosen_ = false;
  // Null when the output set is UTF-8 (or unknown to iconv): bytes pass as
  // they are.
  std::unique_ptr<void, IconvCloser> converter_;
  std::string line_;  // kept between lines for its capacity
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_CONSOLE_H_
