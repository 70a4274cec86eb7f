// A thread of its own for work that recurs every pass: a pass hands its
// write, or the reading of a later batch, to a thread that is already
// running instead of starting one for it.
#ifndef GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_
#define GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace grade_migrate {

// What a task handed to a TaskThread comes to. Like the future of
// std::async, it waits for the task when it goes, so that a task never
// outlives what it refers to, also when its caller ends by an exception.
template <typename R>
class TaskResult {
 public:
  explicit TaskResult(std::future<R> future) : future_(std::move(future)) {}
  TaskResult(TaskResult&&) = default;
  TaskResult& operator=(TaskResult&&) = delete;
  ~TaskResult() {
    if (future_.valid()) future_.wait();
  }

  void wait() const { future_.wait(); }
  // What the task returned; throws what it threw. Once only.
  R get() { return future_.get(); }

 private:
  std::future<R> future_;
};

// Runs the tasks handed to it one after the other, in their order, on one
// thread that lives as long as it does. A task handed over from that thread
// itself runs at once, in place: a task never waits for one queued behind it.
class TaskThread {
 public:
  TaskThread();
  // Lets the tasks handed over end first.
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Hands task over; it runs once the tasks before it have.
  template <typename F>
  TaskResult<std::invoke_result_t<F&>> Run(F task) {
    using R = std::invoke_result_t<F&>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
    TaskResult<R> result(packaged->get_future());
    if (std::this_thread::get_id() == thread_.get_id()) {
      (*packaged)();
    } else {
      Post([packaged] { (*packaged)(); });
    }
    return result;
  }

 private:
  void Post(std::function<void()> job);
  void Loop();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::thread thread_;                      // last: starts once the rest is made
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_
