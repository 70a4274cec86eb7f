/*
 * Runs queued jobs one at a time on a single thread, with the mutex released while a job runs so
 * that Post never waits for it. Post's numbers match the ledger's count because jobs run in
 * posting order: job 3 is let go of when the count reaches 3.
 */
#include "db/session/task_thread.h"

namespace grade_migrate {

TaskThread::TaskThread() : thread_([this] { Loop(); }) {}

TaskThread::~TaskThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

uint64_t TaskThread::Post(std::function<void()> job) {
  uint64_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    number = ++posted_count_;
  }
  posted_.notify_one();
  return number;
}

void ReleaseLedger::Released() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  released_.notify_all();
}

void ReleaseLedger::WaitFor(uint64_t task) {
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [this, task] { return count_ >= task; });
}

void TaskThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    posted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Empty here means stopping_ is set, so jobs queued before the destructor still run before the
    // thread ends.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the task and what it left, let go of before the release is told
    ledger_->Released();
    lock.lock();
  }
}

}  // namespace grade_migrate
