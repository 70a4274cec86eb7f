// A node that dies under a run: with a list of hosts the run goes on through
// another node; with one host it ends after its bound, which covers seconds,
// and a run on another node finishes the copy.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>

#include "cluster/cluster_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kRows = 6000;  // matches of four: passes of exactly 1000 rows

class FailoverTest : public ClusterTest {
 protected:
  // Rows for six passes; a run on node n is held inside its second pass.
  std::unique_ptr<RowHold> AddRowsHeldOn(int n) {
    AddMatches(node(1), kAgent, std::vector<int>(kRows / 4, 4));
    return std::make_unique<RowHold>(node(n), n, AgentRow(node(1), kAgent, 1500));
  }

  // Waits until the run on node n is held at the row.
  void WaitForHeldRun(int n) {
    ASSERT_TRUE(
        WaitUntil([&] { return !NodeSessionsIn(node(n), "User lock").empty(); }, seconds(60)))
        << "the run did not reach the held row";
  }
};

// The failure lines of a run: every line that is neither a pass summary nor
// one of the two closing lines.
std::vector<std::string> FailureLines(const ProcessResult& run) {
  static const std::regex kSummary(R"(.*---->success: -?\d+, failed: -?\d+)");
  std::vector<std::string> failures;
  for (const std::string& line : ConsoleLines(run.out)) {
    if (std::regex_match(line, kSummary) || line == "the data source is empty!" ||
        line.rfind("stopped: ", 0) == 0) {
      continue;
    }
    failures.push_back(line);
  }
  return failures;
}

TEST_F(FailoverTest, ARunGoesOnThroughTheNextHostWhenItsNodeDies) {
  auto hold = AddRowsHeldOn(2);
  auto run = ToolRun(node(2), kAgent).Env({{"GRADE_MIGRATE_SERVER", HostList({2, 3})}}).Start();
  WaitForHeldRun(2);
  Kill(2);

  std::optional<ProcessResult> done = run->WaitFor(seconds(120));
  ASSERT_TRUE(done) << "the run hangs after its node died";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  std::vector<std::string> lines = ConsoleLines(done->out);
  ASSERT_GE(lines.size(), 3u) << done->out;
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n", ""}, {"<summary 1000 0>"});
  EXPECT_EQ(lines.back(), "the data source is empty!");
  EXPECT_EQ(LastSuccess(*done), kRows);
  std::vector<std::string> failures = FailureLines(*done);
  EXPECT_FALSE(failures.empty()) << "the run did not notice that its node died";
  for (const std::string& line : failures) {
    EXPECT_TRUE(std::regex_match(line, LostConnectionLine())) << line;
  }
  EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(kRows));
}

TEST_F(FailoverTest, ARunWhoseOnlyNodeDiesStopsAfterItsBoundAndARunElsewhereFinishes) {
  auto hold = AddRowsHeldOn(2);
  auto run = ToolRun(node(2), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "4"}}).Start();
  WaitForHeldRun(2);
  Kill(2);
  auto killed = Clock::now();

  std::optional<ProcessResult> done = run->WaitFor(seconds(90));
  Seconds took = Clock::now() - killed;
  ASSERT_TRUE(done) << "the run hangs after its node died";
  std::cout << "the run stopped " << took.count() << " s after its node died" << std::endl;
  EXPECT_EQ(done->exit_status, 1) << done->out;
  // Each pass after the loss first waits and reconnects: four passes in a
  // row cannot fail within milliseconds.
  EXPECT_GE(took, seconds(3)) << done->out;
  std::vector<std::string> lines = ConsoleLines(done->out);
  ASSERT_EQ(lines.size(), 6u) << done->out;
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n", ""}, {"<summary 1000 0>"});
  EXPECT_TRUE(std::regex_match(lines[1], LostConnectionLine())) << lines[1];
  static const std::regex kNoServer =
      DatabaseErrorLine(R"(Can't connect to server on '127\.0\.0\.1' \(\d+\))");
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kNoServer) ||
                std::regex_match(lines[i], LostConnectionLine()))
        << lines[i];
  }
  EXPECT_EQ(lines[5],
            "stopped: 4 passes in a row failed without copying a row (success: 1000, failed: 4)");

  // The dead run's claim is free once the cluster has dropped its node, and
  // expires in any case.
  RunAfterRefusals rerun = RunUntilNotRefused(node(3), kAgent, seconds(90));
  std::cout << "a run on node 3 was let in after " << rerun.refused << " refusals" << std::endl;
  EXPECT_EQ(rerun.last.exit_status, 0) << rerun.last.out;
  EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(kRows));
}

}  // namespace
}  // namespace grade_migrate::testing
