/*
 * Runs a program through fork and execv, with its outputs going to files in a fresh temporary
 * folder, to a file the caller named or into a broken pipe. Polling, signalling and waiting all go
 * through Reap, which stores the exit status once; Result then decodes that status and reads the
 * files back. The destructor ends a child still running before it removes the folder.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/subprocess.h"

namespace grade_migrate::testing {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/gm-child.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// In the child: never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, int out_fd,
                       const std::string& err_path) {
  ApplyEnvironment(env);
  int in_fd = open("/dev/null", O_RDONLY);
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit skips the atexit handlers and stream buffers copied from the parent, which would
  // otherwise run or be flushed twice.
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails; the parent sees a normal exit with status 127.
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, ChildOutput output,
                           const std::string& stdout_path)
    : folder_(MakeFolder()) {
  int out_fd = -1;
  if (output == ChildOutput::kClosedPipe) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // With no reader left before the fork, the child's first write to standard output raises
    // SIGPIPE, or fails with EPIPE where that signal is ignored.
    close(ends[0]);
    out_fd = ends[1];
  } else {
    std::string path = stdout_path.empty() ? folder_ + "/out" : stdout_path;
    if (stdout_path.empty()) out_path_ = path;
    out_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0) throw std::runtime_error("cannot open " + path);
  }
  pid_ = fork();
  if (pid_ == 0) Exec(argv, env, out_fd, folder_ + "/err");
  close(out_fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// A child can be waited for only once, so the stored status answers later calls. With WNOHANG,
// waitpid returns 0 while the child runs, which differs from pid_ and gives false.
bool ChildProcess::Reap(int options) {
  if (status_) return true;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, options);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return false;
  status_ = status;
  return true;
}

bool ChildProcess::Running() { return !Reap(WNOHANG); }

// Until it is reaped, an ended child keeps its pid, so kill cannot hit an unrelated process that
// was given the same number.
bool ChildProcess::Signal(int signal) { return Running() && kill(pid_, signal) == 0; }

std::optional<ProcessResult> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Result();
}

ProcessResult ChildProcess::Wait() {
  Reap(0);
  return Result();
}

// Needs status_ to be set, so callers reap first.
ProcessResult ChildProcess::Result() const {
  ProcessResult result;
  if (WIFEXITED(*status_)) result.exit_status = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal = WTERMSIG(*status_);
  if (!out_path_.empty()) result.out = ReadWhole(out_path_);
  result.err = ReadWhole(folder_ + "/err");
  return result;
}

}  // namespace grade_migrate::testing
