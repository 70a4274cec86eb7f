// A run with fewer connections than it would open, by its own setting or
// because the login may have no more, copies the same rows with the same
// lines; and between two passes a run holds nothing that keeps a change of
// ct_grade_core's layout waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

constexpr auto kLimit = std::chrono::seconds(120);  // against hangs only

using ConnectionLimitTest = DatabaseTest;

// Every column the copy writes, row by row.
Rows TargetRows(const TestDatabase& db) {
  return db.Query(
      "select out_id, out_sub_id, agent_id, game_id, player_id, nick_name, player_core, "
      "room_code, room_type, room_card, owner_id, owner_card, create_time, makewar_time, "
      "over_time, is_done from ct_grade_core order by out_id");
}

// The console lines with the times of the summaries taken out.
std::vector<std::string> Timeless(const ProcessResult& run) {
  std::vector<std::string> lines = ConsoleLines(run.out);
  for (std::string& line : lines) line = std::regex_replace(line, std::regex("^.*---->"), "---->");
  return lines;
}

TEST_F(ConnectionLimitTest, FewerConnectionsCopyTheSameRowsWithTheSameLines) {
  struct Case {
    const char* name;
    int user_connections;     // the login's limit; 0: the tests' own login
    const char* connections;  // GRADE_MIGRATE_CONNECTIONS; empty: unset
  } cases[] = {
      {"a login of one connection", 1, ""},         {"a login of two connections", 2, ""},
      {"one connection by the setting", 0, "1"},    {"two connections by the setting", 0, "2"},
      {"three connections by the setting", 0, "3"},
  };
  AddManyMatches(db(), kAgent, "OTHER", 3500, 9);
  ProcessResult reference = ToolRun(db(), kAgent).Within(kLimit).Run();
  ASSERT_EQ(reference.exit_status, 0) << reference.out;
  const Rows expected_rows = TargetRows(db());
  ASSERT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3500));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from ct_grade_core");
    std::optional<ScopedLogin> login;
    std::map<std::string, std::string> env = {{"GRADE_MIGRATE_CONNECTIONS", c.connections}};
    if (c.user_connections > 0) {
      login.emplace(db(), "gm_lim",
                    std::vector<std::string>{"grant select, insert on <db>.* to <user> with "
                                             "max_user_connections " +
                                             std::to_string(c.user_connections)});
      env.merge(login->Env());
    }
    ProcessResult run = ToolRun(db(), kAgent).Env(env).Within(kLimit).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(TargetRows(db()), expected_rows);
    // The line of the refused connection, once, and only with a limit.
    const std::regex going_on("going on with " + std::to_string(c.user_connections) +
                              " connections?");
    std::vector<std::string> lines = Timeless(run), others;
    int said = 0;
    for (const std::string& line : lines) {
      if (c.user_connections > 0 && std::regex_search(line, going_on)) {
        ++said;
      } else {
        others.push_back(line);
      }
    }
    EXPECT_EQ(said, c.user_connections > 0 ? 1 : 0) << run.out;
    EXPECT_EQ(others, Timeless(reference)) << run.out;
  }
}

// The run waits for its next batch while another session has player_grade
// locked: it is between two passes then, and a change of ct_grade_core that
// waits at most three seconds for its lock goes through.
TEST_F(ConnectionLimitTest, ALayoutChangeBetweenTwoPassesDoesNotWaitForTheRun) {
  constexpr int kRows = 12000;
  AddManyMatches(db(), kAgent, "OTHER", kRows, 13);
  auto run = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(
      WaitUntil([&] { return std::stol(db().Value("select count(*) from ct_grade_core")) >= 2000; },
                kLimit, std::chrono::milliseconds(5)));
  SqlSession holder(db());
  holder.Run("set lock_wait_timeout = 60; lock tables player_grade write;");
  ASSERT_TRUE(WaitUntil(
      [&] { return !SessionsIn(db(), "Waiting for table metadata lock").empty(); }, kLimit))
      << "the run did not come to wait for its next batch";
  const bool pending = std::stol(db().Value("select count(*) from ct_grade_core")) < kRows;
  try {
    db().Query(
        "set lock_wait_timeout = 3; "
        "alter table ct_grade_core add index extra_i (player_id), lock = none");
  } catch (const std::exception& failure) {
    ADD_FAILURE() << failure.what();
  }
  holder.Run("unlock tables;");
  std::optional<ProcessResult> done = run->WaitFor(kLimit);
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_TRUE(pending) << "the run had copied every row before the change";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(kRows));
}

}  // namespace
}  // namespace grade_migrate::testing
