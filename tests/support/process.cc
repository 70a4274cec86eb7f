/*
 * Starts a child with posix_spawnp, its three standard streams opened beforehand, then waits for
 * it, signals it and gathers what it wrote. The constructor turns each Stream into a descriptor;
 * collected outputs go to files in the scratch folder, so the child can write them without anyone
 * reading meanwhile. Reap stores the exit status, which Running, WaitFor and Wait check and which
 * Result needs before it can be called. A terminal has no file behind it, so both waits keep
 * draining it into terminal_.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace grade_migrate::testing {
namespace {

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + " failed: " + std::strerror(errno));
}

// The current environment with env on top.
std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // An inherited entry is dropped when env names it, so the child does not get the old value
    // beside the new one.
    if (!env.contains(text.substr(0, text.find('=')))) out.push_back(text);
  }
  for (const auto& [name, value] : env) {
    // The loop above has already dropped the inherited entry, so skipping an empty value is what
    // unsets it: {"TZ", ""} leaves the child without TZ.
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

// The null-ended array posix_spawnp expects. The pointers lead into texts, which must stay alive
// and unchanged while they are used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int OpenFile(const std::string& path, int flags) {
  // Close-on-exec keeps this descriptor out of the child; the dup2 copies on 0 to 2 do not carry
  // the flag and stay open.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure("open " + path);
  return fd;
}

// A raw pseudo-terminal of columns; its two sides.
std::pair<int, int> OpenTerminal(int columns) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) throw Failure("openpty");
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  // openpty takes no close-on-exec flag, so it is set here; otherwise the child would hold the
  // master side as well.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  return {master, terminal};
}

}  // namespace

// The child's descriptor for stream as its fd_number; the test's ends and
// the folder's files are kept in the members.
int Process::OpenStream(const Stream& stream, int fd_number) {
  const std::string collected = *folder_ / ("fd" + std::to_string(fd_number));
  switch (stream.kind) {
    case Stream::Kind::kNull:
      return OpenFile("/dev/null", fd_number == 0 ? O_RDONLY : O_WRONLY);
    case Stream::Kind::kCollected:
      return OpenFile(collected, O_WRONLY | O_CREAT | O_TRUNC);
    case Stream::Kind::kText:
      // The temporary stream ends with this statement, which flushes the text before the file is
      // opened for reading.
      std::ofstream(collected, std::ios::binary) << stream.text;
      return OpenFile(collected, O_RDONLY);
    case Stream::Kind::kFile:
      return OpenFile(stream.text, O_WRONLY | O_CREAT | O_TRUNC);
    case Stream::Kind::kAppend:
      return OpenFile(stream.text, O_WRONLY | O_CREAT | O_APPEND);
    case Stream::Kind::kClosedPipe:
    case Stream::Kind::kPipe: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) throw Failure("pipe");
      // For descriptor 0 the child reads ends[0] and the test keeps ends[1]; for an output it is
      // the other way round.
      const bool input = fd_number == 0;
      if (stream.kind == Stream::Kind::kClosedPipe) {
        close(ends[0]);
      } else {
        (input ? in_fd_ : out_fd_) = ends[input ? 1 : 0];
      }
      return ends[input ? 0 : 1];
    }
    case Stream::Kind::kTerminal: {
      auto [master, terminal] = OpenTerminal(stream.columns);
      terminal_fd_ = master;
      return terminal;
    }
    case Stream::Kind::kSameAsOut:
      break;
  }
  // The constructor handles kSameAsOut for standard error itself, so it arrives here when asked
  // for as input or output.
  throw std::logic_error("no such stream for descriptor " + std::to_string(fd_number));
}

Process::Process(const ProcessSpec& spec) : folder_(std::make_unique<ScratchFolder>()) {
  const bool terminal = spec.out.kind == Stream::Kind::kTerminal;
  child_fds_.push_back(OpenStream(spec.in, 0));
  child_fds_.push_back(OpenStream(spec.out, 1));
  child_fds_.push_back(terminal || spec.err.kind == Stream::Kind::kSameAsOut
                           ? child_fds_[1]
                           : OpenStream(spec.err, 2));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, child_fds_[fd], fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and a test process may ignore SIGPIPE, as an
  // SqlSession makes it do.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | (spec.own_session ? POSIX_SPAWN_SETSID : 0)));
  std::vector<std::string> argv = spec.argv;
  std::vector<std::string> env = Environment(spec.env);
  const int error = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, &attributes,
                                 Pointers(argv).data(), Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copies must go: a writing end left open here would keep a reader of the pipe from
  // ever seeing its end. When standard error shares standard output's descriptor, it is closed
  // once.
  for (int fd = 0; fd < 3; ++fd) {
    if (fd < 2 || child_fds_[2] != child_fds_[1]) close(child_fds_[fd]);
  }
  if (error != 0) {
    pid_ = -1;
    // posix_spawnp returns its error instead of setting errno, which Failure reads.
    errno = error;
    throw Failure("starting " + argv[0]);
  }
}

// A detached process has pid_ -1 and is skipped; kill with -1 would signal every process the test
// is allowed to signal.
Process::~Process() {
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  for (int fd : {in_fd_, out_fd_, terminal_fd_}) {
    if (fd >= 0) close(fd);
  }
}

// With options 0 this blocks until the child ends; with WNOHANG waitpid gives 0 for a running
// child and the result is false. Once the status is stored, waitpid is not called again, as the
// pid is no longer the child's.
bool Process::Reap(int options) {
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

// Reads what the child has written to the terminal, waiting up to timeout_ms
// for more: a terminal's buffer is small, and a child whose writes are not
// read blocks.
void Process::DrainTerminal(int timeout_ms) {
  if (terminal_fd_ < 0) return;
  pollfd ready = {terminal_fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  ssize_t n = read(terminal_fd_, buffer, sizeof buffer);
  // A failed read is dropped here; the callers' loops end through Running, not through the
  // terminal.
  if (n > 0) terminal_.append(buffer, static_cast<size_t>(n));
}

bool Process::Running() { return !Reap(WNOHANG); }

// Running comes first, so a child that has ended is reaped and its pid, which the system may
// reuse, gets no signal.
bool Process::Signal(int signal) { return Running() && kill(pid_, signal) == 0; }

std::optional<ProcessResult> Process::WaitFor(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    // Checked after Running, so a child that has already ended gives its result even with a limit
    // of 0.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    if (terminal_fd_ >= 0) {
      DrainTerminal(20);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return Result();
}

ProcessResult Process::Wait() {
  while (terminal_fd_ >= 0 && Running()) DrainTerminal(100);
  // Without a terminal this is the blocking wait; with one, the loop has already reaped the child
  // and this returns at once.
  Reap(0);
  return Result();
}

ProcessResult Process::Result() {
  ProcessResult result;
  if (WIFEXITED(*status_)) result.exit_status = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal = WTERMSIG(*status_);
  if (terminal_fd_ >= 0) {
    // Once the child has ended, the rest is read and then read fails with EIO.
    char buffer[4096];
    for (ssize_t n; (n = read(terminal_fd_, buffer, sizeof buffer)) != 0;) {
      if (n > 0) {
        terminal_.append(buffer, static_cast<size_t>(n));
      } else if (errno != EINTR) {
        break;
      }
    }
    result.out = terminal_;
  } else {
    result.out = ScratchFolder::Read(*folder_ / "fd1");
  }
  result.err = ScratchFolder::Read(*folder_ / "fd2");
  return result;
}

ProcessResult RunProcess(const ProcessSpec& spec) { return Process(spec).Wait(); }

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& input) {
  return RunProcess({argv, env, input.empty() ? Stream::Null() : Stream::Text(input)});
}

}  // namespace grade_migrate::testing
