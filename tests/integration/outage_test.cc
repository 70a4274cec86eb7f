// Faults of the whole server, run on a server of the test's own
// (tests/support/own_server.sh): the server dying or freezing during a pass,
// and a server whose mode would cut values that do not fit.
#include <gtest/gtest.h>

#include <chrono>

#include "integration/fault_fixtures.h"
#include "support/server_control.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;

class OutageTest : public DatabaseTest {
 protected:
  void SetUp() override {
    if (!ServerRestartable()) GTEST_SKIP() << "needs a server of its own: own_server.sh";
    DatabaseTest::SetUp();
  }
  // A server stopped by a failing test is back for the next one.
  void TearDown() override {
    if (frozen_) FreezeServer(false);
    if (stopped_) StartServer();
  }

  void Freeze(bool frozen) {
    FreezeServer(frozen);
    frozen_ = frozen;
  }
  void Stop(ServerStop how) {
    StopServer(how);
    stopped_ = true;
  }
  void Start() {
    StartServer();
    stopped_ = false;
  }

 private:
  bool stopped_ = false;
  bool frozen_ = false;
};

TEST_F(OutageTest, TheServerDyingMidPassEndsTheRunAndTheNextRunFinishes) {
  struct Case {
    const char* name;
    ServerStop how;
  } cases[] = {{"shut down", ServerStop::kShutdown}, {"crashed", ServerStop::kCrash}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core; drop trigger if exists slow");
    AddMatches(db(), kAgent, std::vector<int>(600, 4));
    SlowRow(db(), RowAt(1500), 60);  // inside the second pass
    auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
    ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, seconds(60)));
    Stop(c.how);

    std::optional<ProcessResult> run = tool->WaitFor(seconds(60));
    ASSERT_TRUE(run) << "the run hangs without its server";
    ExpectLostConnection(*run);

    Start();
    db().Query("drop trigger slow");
    ProcessResult rerun = ToolRun(db(), kAgent).Run();
    EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2400));
  }
}

TEST_F(OutageTest, AServerThatFreezesMidPassEndsTheRunAfterTheReadTimeOut) {
  AddMatches(db(), kAgent, std::vector<int>(600, 4));
  SlowRow(db(), RowAt(1500), 60);  // inside the second pass
  auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, seconds(60)));
  Freeze(true);
  auto start = std::chrono::steady_clock::now();
  // The statement's read time-out, then two reconnects that each wait out
  // the connect time-out.
  std::optional<ProcessResult> run = tool->WaitFor(seconds(120));
  ASSERT_TRUE(run) << "the run hangs on a server that never answers";
  // Not before the session's own limit on a statement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, seconds(30));
  ExpectLostConnection(*run);

  // The server ends the run's session once it notices the client has gone.
  Freeze(false);
  ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, seconds(60)));
  db().Query("drop trigger slow");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2400));
}

TEST_F(OutageTest, AServerThatWouldCutValuesStillHasThemRefused) {
  db().Query("set global sql_mode = ''");
  db().Query(
      "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
      "plgr_createtime, plgr_gameinfo1) values (" +
      SqlText(kAgent) + ", 'g', 'r', 1, '2024-01-02 03:04:05', " +
      SqlText("{\"playerlist\":[[\"" + std::string(65, 'n') + "\",1,\"x\",2]]}") + ")");
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  db().Query("set global sql_mode = default");
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_TRUE(std::regex_match(
      lines[0], OleLine("Data too long for column 'nick_name' at row 1", ServerTag::kRequired)))
      << lines[0];
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
}

}  // namespace
}  // namespace grade_migrate::testing
