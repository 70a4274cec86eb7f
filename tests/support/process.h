// The one way the tests start a program: a child process with its standard
// streams wired as asked, its environment, an optional terminal, a wait with
// a limit and a kill. Every other helper that runs something is built on it.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_PROCESS_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace grade_migrate::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;  // on a terminal: both outputs in the order written, byte for byte
  std::string err;
};

// How one standard stream of a child is wired.
struct Stream {
  enum class Kind {
    kNull,        // /dev/null
    kCollected,   // an output read back into the result when the child has ended
    kText,        // an input that holds text and then ends
    kFile,        // an output written to path, truncated first
    kAppend,      // an output appended to path
    kClosedPipe,  // an output pipe whose reading end is already closed
    kPipe,        // a pipe the test writes or reads while the child runs
    kTerminal,    // standard output and error on one raw pseudo-terminal
    kSameAsOut,   // standard error where standard output goes
  };
  Kind kind = Kind::kNull;
  std::string text;  // kText: the input; kFile, kAppend: the path
  int columns = 0;   // kTerminal

  static Stream Null() { return {}; }
  static Stream Collected() { return {Kind::kCollected, "", 0}; }
  static Stream Text(std::string input) { return {Kind::kText, std::move(input), 0}; }
  static Stream File(std::string path) { return {Kind::kFile, std::move(path), 0}; }
  static Stream Append(std::string path) { return {Kind::kAppend, std::move(path), 0}; }
  static Stream ClosedPipe() { return {Kind::kClosedPipe, "", 0}; }
  static Stream Pipe() { return {Kind::kPipe, "", 0}; }
  // The terminal is raw (no LF to CR LF mapping), 24 rows of columns.
  static Stream Terminal(int columns = 200) { return {Kind::kTerminal, "", columns}; }
  static Stream SameAsOut() { return {Kind::kSameAsOut, "", 0}; }
};

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is searched on PATH
  // On top of the current environment; an empty value unsets the variable.
  std::map<std::string, std::string> env;
  Stream in = Stream::Null();
  Stream out = Stream::Collected();  // kTerminal puts standard error there too
  Stream err = Stream::Collected();
  // A session of its own, apart from the test's terminal and process group.
  bool own_session = false;
};

// Starts at construction, with SIGPIPE at its default as a shell gives it;
// the destructor kills (SIGKILL) and reaps a child still running. Not
// copyable. Throws std::runtime_error when the child cannot be started.
class Process {
 public:
  explicit Process(const ProcessSpec& spec);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The test's ends of kPipe streams; -1 for the others.
  int input_fd() const { return in_fd_; }
  int output_fd() const { return out_fd_; }

  // True until the child has ended (it is reaped then).
  bool Running();
  // Sends the signal when the child still runs; true when it was sent.
  bool Signal(int signal);
  // Waits up to limit for the end; the result with the collected outputs, or
  // nothing when the child still runs.
  std::optional<ProcessResult> WaitFor(std::chrono::milliseconds limit);
  // Waits for the end, however long it takes.
  ProcessResult Wait();
  // Leaves the child to itself: neither killed nor waited for at the end.
  void Detach() { pid_ = -1; }

 private:
  int OpenStream(const Stream& stream, int fd_number);
  bool Reap(int options);
  void DrainTerminal(int timeout_ms);
  ProcessResult Result();

  std::unique_ptr<ScratchFolder> folder_;  // the collected outputs and input texts
  pid_t pid_ = -1;
  std::optional<int> status_;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int terminal_fd_ = -1;        // the test's side of the terminal
  std::string terminal_;        // written to the terminal so far
  std::vector<int> child_fds_;  // the child's ends, closed once it runs
};

// Runs spec to its end.
ProcessResult RunProcess(const ProcessSpec& spec);

// Runs argv with env on top of the environment, input on standard input, to
// its end.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = "");

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_PROCESS_H_
