// The agent's named lock: one run per agent and database at a time, the
// refused one told which session holds it; runs for different agents side
// by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <regex>

#include "integration/fault_fixtures.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr const char* kTableLockWait = "Waiting for table metadata lock";

class LockTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    // Room for agents long enough that the lock name must be hashed.
    db().Query(
        "alter table player_grade modify plgr_agentid varchar(100);"
        "alter table ct_grade_core modify agent_id varchar(100)");
  }

  // Starts a run of each agent while another session holds ct_grade_core, so
  // that every run that got its lock waits inside its first pass; returns
  // them once all are waiting there.
  std::vector<std::unique_ptr<Process>> StartHeldRuns(SqlSession& holder,
                                                      const std::vector<std::string>& agents) {
    holder.Run("lock tables ct_grade_core write;");
    std::vector<std::unique_ptr<Process>> runs;
    for (const std::string& agent : agents) runs.push_back(ToolRun(db(), agent).Start());
    EXPECT_TRUE(WaitUntil(
        [&] {
          return SessionsIn(db(), kTableLockWait).size() == kSessionsWaitingPerRun * agents.size();
        },
        kWaitLimit))
        << "the runs did not all reach their first pass";
    return runs;
  }
};

// The session that the line of a run refused by the lock names as the
// holder, "(connection <id>, host <host>:<port>)"; none when out is no
// such line.
std::optional<std::string> LockHolderOf(const std::string& out, const std::string& agent) {
  static const std::regex kHolder(R"( \(connection (\d+), host [a-z0-9.]+:\d+\)\r\n)");
  const std::string line = "EDatabaseError: Another run for agent '" + agent + "' is in progress";
  const std::string rest = out.rfind(line, 0) == 0 ? out.substr(line.size()) : "";
  std::smatch match;
  if (!std::regex_match(rest, match, kHolder)) return std::nullopt;
  return match[1].str();
}

const std::string kLongAgent = std::string(80, 'L');

TEST_F(LockTest, ASecondRunForTheSameAgentFailsAtOnce) {
  for (const std::string& agent : {std::string("A1"), kLongAgent, std::string("ag'ent 🐉")}) {
    SCOPED_TRACE(agent);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), agent, {2, 3});
    SqlSession holder(db());
    auto first = StartHeldRuns(holder, {agent});

    auto start = std::chrono::steady_clock::now();
    ProcessResult second = ToolRun(db(), agent).Run();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.exit_status, 75);
    const std::optional<std::string> named = LockHolderOf(second.out, agent);
    ASSERT_TRUE(named) << second.out;
    const std::vector<std::string> first_sessions = SessionsIn(db(), kTableLockWait);
    EXPECT_NE(std::find(first_sessions.begin(), first_sessions.end(), *named), first_sessions.end())
        << "the line names no session of the first run: " << second.out;
    EXPECT_EQ(second.err, "");
    EXPECT_LT(took, std::chrono::seconds(5)) << "the second run waited for the lock";

    holder.Run("unlock tables;");
    std::optional<ProcessResult> done = first[0]->WaitFor(kWaitLimit);
    ASSERT_TRUE(done) << "the first run hangs";
    EXPECT_EQ(done->exit_status, 0) << done->out;
    EXPECT_EQ(CountCopies(db(), agent), AllCopiedOnce(5));
  }
}

TEST_F(LockTest, RunsForDifferentAgentsGoSideBySide) {
  struct Case {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"short names", "A1", "A2"},
      // Hashed names: agents alike but for their last character.
      {"names longer than the server allows", kLongAgent + "1", kLongAgent + "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), c.first, {2, 1});
    AddMatches(db(), c.second, {3}, 10);
    SqlSession holder(db());
    auto runs = StartHeldRuns(holder, {c.first, c.second});
    holder.Run("unlock tables;");
    for (auto& run : runs) {
      std::optional<ProcessResult> done = run->WaitFor(kWaitLimit);
      ASSERT_TRUE(done) << "a run hangs";
      EXPECT_EQ(done->exit_status, 0) << done->out;
      ExpectLines(*done, {"<summary 3 0>", "the data source is empty!"});
    }
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core where agent_id = " + SqlText(c.first)),
              "3");
    EXPECT_EQ(
        db().Value("select count(*) from ct_grade_core where agent_id = " + SqlText(c.second)),
        "3");
  }
}

TEST_F(LockTest, TwoRunsStartedTogetherForOneAgentCopyEveryRowOnce) {
  constexpr int kRounds = 3, kRows = 3000;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    AddManyMatches(db(), kAgent, "OTHER", kRows, static_cast<unsigned>(round));
    auto first = ToolRun(db(), kAgent).Start();
    auto second = ToolRun(db(), kAgent).Start();
    for (auto* run : {first.get(), second.get()}) {
      std::optional<ProcessResult> done = run->WaitFor(kWaitLimit);
      ASSERT_TRUE(done) << "a run hangs";
      if (done->exit_status != 0) {
        ++refused;
        EXPECT_TRUE(LockHolderOf(done->out, kAgent)) << done->out;
      }
    }
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce((round + 1) * kRows));
  }
  std::cout << refused << " of " << kRounds << " second runs refused by the lock" << std::endl;
}

}  // namespace
}  // namespace grade_migrate::testing
