// A thread of its own for work that recurs every pass: a pass hands its
// write, or the reading of a later batch, to a thread that is already
// running instead of starting one for it.
#ifndef GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_
#define GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace grade_migrate {

// How many of a thread's tasks have run and been let go of, in their order.
// Shared by the thread and the results of its tasks, which may outlive it.
class ReleaseLedger {
 public:
  void Released();
  // Waits until the task numbered task (from 1) has been let go of.
  void WaitFor(uint64_t task);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  uint64_t count_ = 0;  // guarded by mutex_
};

// What a task handed to a TaskThread comes to. Like the future of
// std::async, it waits for the task when it goes, so that a task never
// outlives what it refers to, also when its caller ends by an exception.
// Waiting also waits until the thread has let go of the task: what the task
// threw is then let go of by the thread that waited, never by both at once.
template <typename R>
class TaskResult {
 public:
  // ledger is null for a task that ran in place; job is its number there.
  TaskResult(std::future<R> future, std::shared_ptr<ReleaseLedger> ledger, uint64_t job)
      : future_(std::move(future)), ledger_(std::move(ledger)), job_(job) {}
  TaskResult(TaskResult&&) = default;
  TaskResult& operator=(TaskResult&&) = delete;
  ~TaskResult() {
    if (future_.valid()) wait();
  }

  void wait() const {
    future_.wait();
    if (ledger_) ledger_->WaitFor(job_);
  }
  // What the task returned; throws what it threw. Once only.
  R get() {
    wait();
    return future_.get();
  }

 private:
  std::future<R> future_;
  std::shared_ptr<ReleaseLedger> ledger_;
  uint64_t job_;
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
    std::future<R> future = packaged->get_future();
    if (std::this_thread::get_id() == thread_.get_id()) {
      (*packaged)();
      return TaskResult<R>(std::move(future), nullptr, 0);
    }
    const uint64_t job = Post([packaged] { (*packaged)(); });
    return TaskResult<R>(std::move(future), ledger_, job);
  }

 private:
  uint64_t Post(std::function<void()> job);
  void Loop();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  uint64_t posted_count_ = 0;               // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  const std::shared_ptr<ReleaseLedger> ledger_ = std::make_shared<ReleaseLedger>();
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_TASK_THREAD_H_
