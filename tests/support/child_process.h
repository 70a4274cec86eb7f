// A program running in the background while a test acts on it: killed at a
// chosen moment, or waited for with a limit so that a hang fails the test.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_CHILD_PROCESS_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace grade_migrate::testing {

// Where a child's standard output goes.
enum class ChildOutput {
  kCollected,   // a file, read back when it has ended unless the caller named it
  kClosedPipe,  // a pipe whose reading end is already closed
};

// Starts at construction; the destructor kills (SIGKILL) and reaps a child
// still running. Standard input is /dev/null; standard error is collected.
// Not copyable. Throws std::runtime_error when the child cannot be started.
class ChildProcess {
 public:
  // argv[0] is a path; env goes on top of the current environment (an empty
  // value unsets the variable). stdout_path, when not empty, is the file
  // that receives standard output with kCollected; it is not read back.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               ChildOutput output = ChildOutput::kCollected, const std::string& stdout_path = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True until the child has ended (it is reaped then).
  bool Running();
  // Sends the signal when the child still runs; true when it was sent.
  bool Signal(int signal);
  // Waits up to limit for the end; the result with both outputs, or nothing
  // when the child still runs.
  std::optional<ProcessResult> WaitFor(std::chrono::milliseconds limit);
  // Waits for the end, however long it takes.
  ProcessResult Wait();

 private:
  bool Reap(int options);
  ProcessResult Result() const;

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string folder_;    // holds the collected outputs
  std::string out_path_;  // read back at the end; empty when not collected
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_CHILD_PROCESS_H_
