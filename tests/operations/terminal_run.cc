/*
 * Runs a program in a forked child whose standard output and error are one side of a new
 * pseudo-terminal, while the parent collects what it writes from the other side. The parent reads
 * until no process holds the program's side open and only then waits for the child. In that order,
 * output larger than the terminal's buffer cannot leave the program blocked on a write while the
 * parent waits.
 */
#include "operations/terminal_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/subprocess.h"

namespace grade_migrate::testing {

TerminalResult RunOnTerminal(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, int columns) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed: errno " + std::to_string(errno));
  }
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: errno " + std::to_string(errno));
  if (pid == 0) {
    ApplyEnvironment(env);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    close(master);
    close(terminal);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent's own copy must go before the loop: while it is open, read would block after the
  // program's exit instead of failing.
  close(terminal);
  TerminalResult result;
  // Once the program has closed its side, the rest is read and then read
  // fails with EIO.
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      result.written.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace grade_migrate::testing
