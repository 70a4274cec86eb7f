/*
 * Checks how TaskThread runs the callables given to Run and how each TaskResult hands back a value
 * or an exception. The tests pass tasks that sleep, throw or write to captured locals, then look
 * at those locals after a get, after a result is destroyed, or after the thread itself is
 * destroyed.
 */
#include "db/session/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace grade_migrate {
namespace {

using std::chrono::milliseconds;

TEST(TaskThreadTest, RunsTheTasksInTheOrderHandedOverOnOneThread) {
  TaskThread thread;
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::vector<TaskResult<int>> results;
  for (int i = 0; i < 5; ++i) {
    results.push_back(thread.Run([&, i] {
      // The sleeps shrink from 5 ms to 1 ms, so tasks run side by side would tend to finish in
      // reverse and break the expected order.
      std::this_thread::sleep_for(milliseconds(5 - i));
      order.push_back(i);
      ran_on.push_back(std::this_thread::get_id());
      return i * 10;
    }));
  }
  // Each get waits for its task, so order and ran_on are read only after the last write and need
  // no lock.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * 10);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(ran_on.front(), std::this_thread::get_id());
  for (std::thread::id id : ran_on) EXPECT_EQ(id, ran_on.front());
}

TEST(TaskThreadTest, AFailedTaskThrowsFromItsResultAndTheNextOneStillRuns) {
  TaskThread thread;
  TaskResult<int> failed = thread.Run([]() -> int { throw std::runtime_error("refused"); });
  TaskResult<std::string> next = thread.Run([] { return std::string("ran"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(next.get(), "ran");
}

// Two roles may share one thread: a task that hands work to its own thread
// and waits for it must not wait forever.
TEST(TaskThreadTest, ATaskHandedOverFromItsOwnThreadRunsInPlace) {
  TaskThread thread;
  TaskResult<int> outer = thread.Run([&thread] {
    const std::thread::id here = std::this_thread::get_id();
    // If this were queued, outer would block in inner.get() on a task that could start only once
    // outer had ended.
    TaskResult<std::thread::id> inner = thread.Run([] { return std::this_thread::get_id(); });
    EXPECT_EQ(inner.get(), here);
    return 7;
  });
  EXPECT_EQ(outer.get(), 7);
}

// A caller that leaves by an exception must not leave a task running on its
// locals.
TEST(TaskThreadTest, AResultThatGoesWaitsForItsTask) {
  TaskThread thread;
  std::atomic<bool> ended{false};
  {
    TaskResult<void> result = thread.Run([&] {
      std::this_thread::sleep_for(milliseconds(50));
      ended = true;
    });
  }
  // No get is called; the end of the block above is the only wait.
  EXPECT_TRUE(ended);
}

TEST(TaskThreadTest, TheTasksHandedOverEndBeforeTheThreadGoes) {
  std::atomic<int> ran{0};
  std::vector<TaskResult<void>> results;
  {
    // The results outlive this block, so their destructors can't be what makes ran reach 3; the
    // thread's own must wait.
    TaskThread thread;
    for (int i = 0; i < 3; ++i) {
      results.push_back(thread.Run([&] {
        std::this_thread::sleep_for(milliseconds(10));
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace grade_migrate
