// One run per agent across the cluster: a run on another node is refused
// while the agent's run copies, runs started together on two nodes never copy
// a row twice, and a killed run's claim frees the agent after a bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include "cluster/cluster_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr auto kRunLimit = seconds(120);

using ClaimTest = ClusterTest;

TEST_F(ClaimTest, ARunOnAnotherNodeIsRefusedWhileTheAgentsRunCopies) {
  struct Case {
    const char* name;
    std::string agent;
    int first, second;
  } cases[] = {
      {"node 1, then node 2", kAgent, 1, 2},
      {"node 3, then node 1, an agent with a quote", "ag'ent 🐉", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node(1).Query("delete from player_grade; delete from ct_grade_core");
    AddManyMatches(node(1), c.agent, "OTHER", 3000, 7);
    RowHold hold(node(c.first), c.first, AgentRow(node(1), c.agent, 1500));
    auto first = ToolRun(node(c.first), c.agent).Start();
    ASSERT_TRUE(
        WaitUntil([&] { return !NodeSessionsIn(node(c.first), "User lock").empty(); }, seconds(60)))
        << "the first run did not reach the held row";

    auto start = Clock::now();
    ProcessResult second = ToolRun(node(c.second), c.agent).Run();
    EXPECT_LT(Clock::now() - start, seconds(5)) << "the second run waited for the claim";
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.out, RefusalLine(c.agent) + "\r\n");
    EXPECT_EQ(second.err, "");

    hold.Release();
    std::optional<ProcessResult> done = first->WaitFor(kRunLimit);
    ASSERT_TRUE(done) << "the first run hangs";
    EXPECT_EQ(done->exit_status, 0) << done->out;
    EXPECT_EQ(CountCopies(node(c.second), c.agent), AllCopiedOnce(3000));
  }
}

TEST_F(ClaimTest, RunsStartedTogetherOnTwoNodesNeverCopyARowTwice) {
  constexpr int kRounds = 3, kRows = 5000;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    AddManyMatches(node(1), kAgent, "OTHER", kRows, static_cast<unsigned>(round));
    auto on_one = ToolRun(node(1), kAgent).Start();
    auto on_two = ToolRun(node(2), kAgent).Start();
    for (auto* run : {on_one.get(), on_two.get()}) {
      std::optional<ProcessResult> done = run->WaitFor(kRunLimit);
      ASSERT_TRUE(done) << "a run hangs";
      if (done->exit_status == 0) {
        std::vector<std::string> lines = ConsoleLines(done->out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "the data source is empty!");
      } else {
        ++refused;
        EXPECT_EQ(done->out, RefusalLine(kAgent) + "\r\n");
      }
    }
    EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce((round + 1) * kRows));
  }
  std::cout << refused << " of " << kRounds << " rounds: one of the two runs refused" << std::endl;
}

TEST_F(ClaimTest, AKilledRunsClaimFreesTheAgentWithinAMinute) {
  AddMatches(node(1), kAgent, std::vector<int>(600, 4));
  // Inside the second pass.
  auto hold = std::make_unique<RowHold>(node(1), 1, AgentRow(node(1), kAgent, 1500));
  auto run = ToolRun(node(1), kAgent).Start();
  ASSERT_TRUE(
      WaitUntil([&] { return !NodeSessionsIn(node(1), "User lock").empty(); }, seconds(60)));
  run->Signal(SIGKILL);
  ASSERT_EQ(run->Wait().signal, SIGKILL);
  auto killed = Clock::now();
  // The server ends the killed run's session once its statement is over.
  hold.reset();
  ASSERT_TRUE(WaitUntil([&] { return NodeSessionsIn(node(1), "").empty(); }, seconds(30)));

  auto asked = Clock::now();
  RunAfterRefusals after = RunUntilNotRefused(node(2), kAgent, seconds(90));
  // From the kill to the start of the run that was let in.
  Seconds blocked = asked - killed + after.waited;
  std::cout << "the killed run held its agent for " << blocked.count() << " s after the kill ("
            << after.refused << " runs refused)" << std::endl;
  EXPECT_GE(after.refused, 1) << "the claim of a run that may still be at work was not kept";
  EXPECT_EQ(after.last.exit_status, 0) << after.last.out;
  EXPECT_LT(blocked, seconds(70)) << "the dead run's claim did not expire";
  EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(2400));
}

}  // namespace
}  // namespace grade_migrate::testing
