/*
 * Runs a child with fork and execvp, its standard streams on pipes, and returns its outputs and
 * exit status. Pump serves the pipes from one poll loop, so that a child filling one output is not
 * stuck while the other is being read. RunProcess has to close its copies of the child's ends
 * first, because Pump runs until both outputs reach their end; waitpid follows.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace grade_migrate::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed: errno " + std::to_string(errno));
}

// Moves everything between the child's pipes and our strings until both
// outputs are closed.
void Pump(int in_fd, const std::string& input, int out_fd, int err_fd, ProcessResult& result) {
  size_t written = 0;
  // Closing at once lets the child see the end of its input.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0) {
    // poll skips negative descriptors and reports no events for them, so closed pipes can keep
    // their places.
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    Check(poll(fds, 3, -1) >= 0 || errno == EINTR, "poll");
    if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    int* fds_out[2] = {&out_fd, &err_fd};
    std::string* texts[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*fds_out[i] < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(*fds_out[i], buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*fds_out[i]);
        *fds_out[i] = -1;
      }
    }
  }
  // The child may close both outputs before it has taken all its input.
  if (in_fd >= 0) close(in_fd);
}

}  // namespace

void ApplyEnvironment(const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         const std::string& stdout_path) {
  int in[2], out[2], err[2];
  Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // This runs after the fork, so the test's own environment stays as it was.
    ApplyEnvironment(env);
    dup2(in[0], 0);
    if (stdout_path.empty()) {
      dup2(out[1], 1);
    } else {
      // Nothing then writes to the out pipe once the child execs, so Pump sees its end and
      // result.out stays empty.
      int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
    }
    dup2(err[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails; 127 is the shell's status for a command not found. _exit skips
    // the exit handlers and buffered output copied from the parent.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  Pump(in[1], input, out[0], err[0], result);
  int status = 0;
  Check(waitpid(pid, &status, 0) == pid, "waitpid");
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace grade_migrate::testing
