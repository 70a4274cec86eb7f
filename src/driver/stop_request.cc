#include "driver/stop_request.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace grade_migrate {
namespace {

// SIGTERM and SIGINT, those of them that the process does not ignore, now
// blocked in the calling thread.
sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int stop_signal : {SIGTERM, SIGINT}) {
    struct sigaction action {};
    if (sigaction(stop_signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&set, stop_signal);
    }
  }
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot block SIGTERM and SIGINT");
  }
  return set;
}

// fd, or the failure of the call that made it.
int Checked(int fd, const char* call) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), call);
  return fd;
}

}  // namespace

StopRequest::Descriptor::~Descriptor() { close(fd_); }

StopRequest::StopRequest()
    : watched_(BlockStopSignals()),
      signal_fd_(Checked(signalfd(-1, &watched_, SFD_CLOEXEC), "signalfd")),
      wake_fd_(Checked(eventfd(0, EFD_CLOEXEC), "eventfd")),
      watcher_([this] { Watch(); }) {}

StopRequest::~StopRequest() {
  const uint64_t one = 1;
  while (write(wake_fd_.fd(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  watcher_.join();
}

int StopRequest::signal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signal_;
}

bool StopRequest::WaitFor(std::chrono::milliseconds pause) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return asked_.wait_for(lock, pause, [this] { return signal_ != 0; });
}

// Until the destructor wakes it: notes the first signal, then lets the
// signals in on this thread, the only one that does not block them, so that
// the next one ends the process by its default action.
void StopRequest::Watch() {
  pollfd watch[] = {{wake_fd_.fd(), POLLIN, 0}, {signal_fd_.fd(), POLLIN, 0}};
  nfds_t watching = 2;
  while (true) {
    if (poll(watch, watching, -1) < 0) continue;  // EINTR
    if (watch[0].revents != 0) return;
    signalfd_siginfo info;
    if (watching == 2 && watch[1].revents != 0 &&
        read(signal_fd_.fd(), &info, sizeof info) == sizeof info) {
      Note(static_cast<int>(info.ssi_signo));
      watching = 1;
      pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
    }
  }
}

void StopRequest::Note(int number) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signal_ = number;
  }
  asked_.notify_all();
}

}  // namespace grade_migrate
