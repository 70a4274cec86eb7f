// The long forms of the cluster tests (label soak): many rounds of runs
// started together on two nodes, and nodes killed at random moments under
// runs that have every node in their host list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "cluster/cluster_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;
using Seconds = std::chrono::duration<double>;

constexpr auto kRunLimit = seconds(300);

using ClusterSoakTest = ClusterTest;

TEST_F(ClusterSoakTest, RunsStartedTogetherOnTwoNodesOverManyRounds) {
  constexpr int kRounds = 20, kRows = 5000;
  const int pairs[][2] = {{1, 2}, {2, 3}, {3, 1}};
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const int* pair = pairs[round % 3];
    AddManyMatches(node(1), kAgent, "OTHER", kRows, static_cast<unsigned>(round));
    auto first = ToolRun(node(pair[0]), kAgent).Start();
    auto second = ToolRun(node(pair[1]), kAgent).Start();
    for (auto* run : {first.get(), second.get()}) {
      std::optional<ProcessResult> done = run->WaitFor(kRunLimit);
      ASSERT_TRUE(done) << "a run hangs";
      if (done->exit_status != 0) {
        ++refused;
        EXPECT_TRUE(IsRefusal(done->out, kAgent)) << done->out;
      }
    }
    ASSERT_EQ(CountCopies(node(1), kAgent), AllCopiedOnce((round + 1) * kRows));
  }
  std::cout << refused << " of " << kRounds << " rounds: one of the two runs refused" << std::endl;
}

TEST_F(ClusterSoakTest, NodesKilledAtRandomUnderRunsWithEveryNodeListed) {
  constexpr int kRounds = 6, kRows = 50000;
  const unsigned seed = std::random_device()();
  std::cout << "seed " << seed << std::endl;
  std::mt19937 random(seed);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const int victim = 1 + static_cast<int>(random() % 3);
    const int survivor = victim % 3 + 1;
    node(survivor).Query("delete from player_grade; delete from ct_grade_core");
    AddManyMatches(node(survivor), kAgent, "OTHER", kRows, seed + round);
    // The list starts at the victim one round in two, so that the run is
    // connected to it when it dies.
    std::vector<int> hosts = {1, 2, 3};
    if (round % 2 == 0) std::rotate(hosts.begin(), hosts.begin() + (victim - 1), hosts.end());
    auto run =
        ToolRun(node(survivor), kAgent).Env({{"GRADE_MIGRATE_SERVER", HostList(hosts)}}).Start();
    Seconds delay(std::uniform_real_distribution<double>(0, 2.5)(random));
    std::this_thread::sleep_for(delay);
    Kill(victim);
    std::optional<ProcessResult> done = run->WaitFor(kRunLimit);
    ASSERT_TRUE(done) << "the run hangs after node " << victim << " died";
    std::cout << "round " << round + 1 << ": node " << victim << " killed " << delay.count()
              << " s into the run; exit " << done->exit_status << ", last success "
              << LastSuccess(*done).value_or(-1) << std::endl;
    EXPECT_EQ(done->exit_status, 0) << done->out;
    EXPECT_EQ(CountCopies(node(survivor), kAgent), AllCopiedOnce(kRows));
    Restart(victim);
  }
}

}  // namespace
}  // namespace grade_migrate::testing
