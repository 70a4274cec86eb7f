// The operator's request to stop a run: SIGTERM (systemctl stop, a time
// limit) or SIGINT (Ctrl-C). The first one is noted, and the run ends once
// the pass under way has; a second one ends the process at once, by the
// signal's default action.
#ifndef GRADE_MIGRATE_DRIVER_STOP_REQUEST_H_
#define GRADE_MIGRATE_DRIVER_STOP_REQUEST_H_

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace grade_migrate {

// Made for a run before any other thread starts, and kept until its end.
// The signals are blocked in every thread and read from a signalfd on a
// thread of its own, so that they interrupt no system call of a statement
// under way: the pass loop asks between passes.
class StopRequest {
 public:
  // Blocks SIGTERM and SIGINT in the calling thread, and so in every thread
  // it starts afterwards, and watches for those that are not ignored at
  // start (a shell starts a background job with SIGINT ignored). Throws
  // std::system_error when the watch cannot be set up.
  StopRequest();
  // Ends the watch. The signals stay blocked: one that comes afterwards
  // leaves the exit status as the run made it.
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // The signal that asked for the stop; 0 while none did. Any thread.
  int signal() const;
  // Waits until pause has passed or a stop is asked for; whether one was.
  // Any thread.
  bool WaitFor(std::chrono::milliseconds pause) const;

 private:
  // A file descriptor, closed when it goes.
  class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

   private:
    int fd_;
  };

  void Watch();
  void Note(int number);

  const sigset_t watched_;  // blocked from the start
  const Descriptor signal_fd_;
  const Descriptor wake_fd_;  // an eventfd, written to end the watch
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_;
  int signal_ = 0;       // guarded by mutex_
  std::thread watcher_;  // last: starts once the rest is made
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_STOP_REQUEST_H_
