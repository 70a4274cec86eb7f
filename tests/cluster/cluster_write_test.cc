// What the cluster does to a run's writes and reads: statements on another
// node that abort the run's open write (a certification failure), and a node
// that lags behind the others.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <thread>

#include "cluster/cluster_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;

constexpr auto kRunLimit = seconds(300);

using ClusterWriteTest = ClusterTest;

// Statements that operators run on a live table and that replicate in total
// order, aborting every open write to the table on the other nodes.
TEST_F(ClusterWriteTest, StatementsOnAnotherNodeDuringARunLeaveNoRowCountedThatIsNotStored) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;  // run in turn, over and over, during the run
  } cases[] = {
      {"ANALYZE TABLE", {"analyze table ct_grade_core"}},
      {"ALTER TABLE ... ADD INDEX, ALGORITHM=INPLACE, LOCK=NONE",
       {"alter table ct_grade_core add index gm_probe (game_id), algorithm=inplace, lock=none",
        "alter table ct_grade_core drop index gm_probe, algorithm=inplace, lock=none"}},
      {"OPTIMIZE TABLE", {"optimize table ct_grade_core"}},
  };
  constexpr int kRows = 20000;
  static const std::regex kAborted =
      OleLine("(Deadlock found when trying to get lock; try restarting transaction|WSREP .*)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node(1).Query("delete from player_grade; delete from ct_grade_core");
    AddManyMatches(node(1), kAgent, "OTHER", kRows, 11);
    auto run = ToolRun(node(2), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1000"}}).Start();
    size_t statements = 0;
    while (run->Running()) {
      node(3).Query(c.statements[statements++ % c.statements.size()]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::optional<ProcessResult> done = run->WaitFor(kRunLimit);
    ASSERT_TRUE(done);
    node(3).Query("alter table ct_grade_core drop index if exists gm_probe");

    std::optional<long> success = LastSuccess(*done);
    ASSERT_TRUE(success) << done->out;
    long stored = StoredRows(node(1), kAgent);
    std::vector<std::string> lines = ConsoleLines(done->out);
    long aborted = 0;
    for (const std::string& line : lines) {
      if (line.rfind("EOleException: ", 0) != 0) continue;
      ++aborted;
      EXPECT_TRUE(std::regex_match(line, kAborted)) << line;
    }
    std::cout << c.name << ": " << statements << " statements during the run, " << aborted
              << " passes failed; success " << *success << ", stored " << stored << ", exit "
              << done->exit_status << std::endl;
    EXPECT_EQ(*success, stored) << "rows counted that the cluster did not commit";
    if (done->exit_status == 0) {
      EXPECT_EQ(stored, kRows) << "the run ended as if nothing were left";
    }
    EXPECT_EQ(CountCopies(node(1), kAgent).repeated, 0);

    ProcessResult rerun = ToolRun(node(1), kAgent).Run();
    EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
    EXPECT_EQ(CountCopies(node(1), kAgent), AllCopiedOnce(kRows));
  }
}

TEST_F(ClusterWriteTest, ARunOnALaggingNodeCopiesNothingTwice) {
  constexpr int kRows = 3000;
  AddManyMatches(node(1), kAgent, "OTHER", kRows, 5);
  // Node 3 has the rows before it stops applying the cluster's writes.
  ASSERT_EQ(std::stol(node(3).Value("select count(*) from player_grade where plgr_agentid = " +
                                    SqlText(kAgent))),
            kRows);
  Pause(3);
  ProcessResult first = ToolRun(node(1), kAgent).Run();
  ASSERT_EQ(first.exit_status, 0) << first.out;
  ASSERT_EQ(StoredRows(node(1), kAgent), kRows);

  auto lagging = ToolRun(node(3), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !NodeSessionsIn(node(3), "").empty(); }, seconds(30)))
      << "the run on the lagging node did not connect";
  // Time to read and to try to write while the node still lags; far less
  // than the time a read may wait for the cluster.
  std::this_thread::sleep_for(seconds(3));
  Resume(3);
  std::optional<ProcessResult> done = lagging->WaitFor(kRunLimit);
  ASSERT_TRUE(done) << "the run on the lagging node hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  ExpectLines(*done, {"the data source is empty!"});
  EXPECT_EQ(CountCopies(node(1), kAgent), AllCopiedOnce(kRows));
}

}  // namespace
}  // namespace grade_migrate::testing
