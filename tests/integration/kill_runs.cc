#include "integration/kill_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr const char* kOtherAgent = "OTHER-AGENT";
constexpr int kLongMatch = 1500;

long CopiedRows(const TestDatabase& db) {
  return std::stol(db.Value("select count(*) from ct_grade_core"));
}

}  // namespace

void KillAtRandomThenFinish(const TestDatabase& db, int rows, int kills) {
  const unsigned seed = std::random_device()();
  std::cout << "seed " << seed << ": " << rows << " rows, " << kills << " kills" << std::endl;
  // Halfway, one match longer than a batch, which passes must share.
  AddManyMatches(db, kAgent, kOtherAgent, (rows - kLongMatch) / 2, seed);
  AddMatches(db, kAgent, {kLongMatch}, 1);
  AddManyMatches(db, kAgent, kOtherAgent, rows - kLongMatch - (rows - kLongMatch) / 2, seed + 1);
  std::mt19937 random(seed);
  auto uniform = [&random](double high) {
    return std::uniform_real_distribution<double>(0, high)(random);
  };
  long copied = 0;
  int killed_running = 0;
  for (int kill = 0; kill < kills; ++kill) {
    auto tool = ToolRun(db, kAgent).Start();
    auto start = Clock::now();
    // One kill in four comes early, while the run connects, takes its lock
    // or reads its first batch. The others come once the copy has gone on by
    // a random number of rows, about an even share of what is left, and a
    // random moment later, inside whatever statement then runs. A pass takes
    // some ten milliseconds: the rows are counted every millisecond, and the
    // moment falls within one pass, so that the run has not ended meanwhile.
    std::string when;
    if (random() % 4 == 0) {
      // A run copies ten thousand rows in well under half a second.
      Seconds delay(uniform(0.1));
      std::this_thread::sleep_for(delay);
      when = std::to_string(delay.count()) + " s after the start";
    } else {
      long target =
          copied + 1 + static_cast<long>(uniform(2.0 * (rows - copied) / (kills - kill + 1)));
      WaitUntil([&] { return !tool->Running() || CopiedRows(db) >= target; },
                std::chrono::seconds(600), std::chrono::milliseconds(1));
      std::this_thread::sleep_for(Seconds(uniform(0.015)));
      when = "past " + std::to_string(target) + " rows";
    }
    tool->Signal(SIGKILL);
    ProcessResult run = tool->Wait();
    // The wait status tells what happened: a run that ended just before the
    // signal (a zombie still takes it) must have ended well.
    bool running = run.signal == SIGKILL;
    if (running) {
      ++killed_running;
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    }
    // The server ends the killed run's session, and its lock with it.
    EXPECT_TRUE(WaitUntil([&db] { return Sessions(db).empty(); }, std::chrono::seconds(30)));
    copied = CopiedRows(db);
    std::cout << "kill " << kill + 1 << " " << when << ", after "
              << Seconds(Clock::now() - start).count()
              << " s: " << (running ? "killed" : "had ended") << "; rows copied " << copied
              << std::endl;
  }
  ProcessResult last = ToolRun(db, kAgent).Run();
  EXPECT_EQ(last.exit_status, 0) << last.out << last.err;
  std::vector<std::string> lines = ConsoleLines(last.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "the data source is empty!");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Exception"), std::string::npos) << line;
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  }
  CopyCounts counts = CountCopies(db, kAgent);
  std::cout << killed_running << " of " << kills << " runs killed while running; " << counts
            << std::endl;
  EXPECT_EQ(counts, AllCopiedOnce(rows));
  // The seed and the counts are the first thing to look at when this fails.
  EXPECT_GT(killed_running, 0);
}

}  // namespace grade_migrate::testing
