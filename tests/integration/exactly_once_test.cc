// Every pending row ends up in ct_grade_core exactly once, whatever the server
// answers, and no row is counted that the server did not store.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "integration/fault_fixtures.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr const char* kBound = "GRADE_MIGRATE_MAX_FAILED_PASSES";

using ExactlyOnceTest = DatabaseTest;

// Expects a run stopped by the bound of two passes in a row: the summaries,
// then failures lines matching failure, then the stop with totals.
void ExpectStoppedBy(const ProcessResult& run, const std::vector<std::string>& summaries,
                     size_t failures, const std::regex& failure, const std::string& totals) {
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), summaries.size() + failures + 1) << run.out;
  ExpectLines(ProcessResult{0, 0, run.out.substr(0, run.out.find("EOleException")), ""}, summaries);
  for (size_t i = summaries.size(); i < summaries.size() + failures; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], failure)) << lines[i];
  }
  EXPECT_EQ(lines.back(), "stopped: 2 passes in a row failed without copying a row " + totals);
}

TEST_F(ExactlyOnceTest, AnInsertRefusedBeforeAnyRowFailsThePassWithTheServersText) {
  const std::string user = "gm_ro_" + db().name().substr(8);
  struct Case {
    const char* name;
    std::string setup;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {"a login that may only read",
       "create user " + SqlText(user) + "@'%' identified by 'ro';" + "create user " +
           SqlText(user) + "@'localhost' identified by 'ro';" + "grant select on " + db().name() +
           ".* to " + SqlText(user) + "@'%';" + "grant select on " + db().name() + ".* to " +
           SqlText(user) + "@'localhost'",
       {{"GRADE_MIGRATE_UID", user}, {"GRADE_MIGRATE_PWD", "ro"}},
       "INSERT command denied to user '" + user + "'@'[^']+' for table .*ct_grade_core.*"},
      {"a target table without a column the insert names",
       "alter table ct_grade_core drop column is_done",
       {},
       "Unknown column 'is_done' in .*"},
  };
  AddMatches(db(), kAgent, std::vector<int>(1200, 1));
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query(c.setup);
    c.env[kBound] = "2";
    ProcessResult run = ToolRun(db(), kAgent).Env(c.env).Run();
    // The refused insert is the first row's.
    ExpectStoppedBy(run, {}, 2, OleLine(c.message),
                    "(success: 0, failed: 2, at idx " + db().Value(RowAt(1)) + ")");
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
  }
  db().Query("drop user " + SqlText(user) + "@'%'; drop user " + SqlText(user) + "@'localhost'");
}

struct NarrowCase {
  const char* name;
  const char* engine;
  const char* narrow;  // the column's narrow type
  const char* column;
  const char* wide;   // its type as sql/schema.sql has it
  int first_refused;  // place of the first source row whose value does not fit
};

class NarrowTargetTest : public DatabaseTest, public ::testing::WithParamInterface<NarrowCase> {};

// The server refuses the value with a warning-class answer ("Data truncated"),
// which the connector reports as a success with information.
TEST_P(NarrowTargetTest, RowsTheServerRefusedAreNeitherCountedNorLost) {
  const NarrowCase& c = GetParam();
  AddMatches(db(), kAgent, std::vector<int>(1500, 1));
  db().Query(
      "update player_grade set plgr_roomtype = 't2' where idx >= (select idx from "
      "(select idx from player_grade order by idx limit " +
      std::to_string(c.first_refused - 1) + ", 1) x)");
  db().Query(std::string("alter table ct_grade_core engine = ") + c.engine + ", modify " +
             c.column + " " + c.narrow);
  const int stored = c.first_refused - 1;
  std::vector<std::string> summaries;
  for (int total = 1000; total <= stored; total += 1000) {
    summaries.push_back("<summary " + std::to_string(total) + " 0>");
  }

  ProcessResult run = ToolRun(db(), kAgent).Env({{kBound, "2"}}).Run();
  // A pass that stored rows before its failure does not count towards the bound.
  const size_t failures = stored % 1000 == 0 ? 2 : 3;
  ExpectStoppedBy(run, summaries, failures,
                  OleLine(std::string("Data truncated for column '") + c.column + "' at row 1"),
                  "(success: " + std::to_string(stored) + ", failed: " + std::to_string(failures) +
                      ", at idx " + db().Value(RowAt(c.first_refused)) + ")");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), std::to_string(stored));
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core g join (select idx from player_grade "
                       "order by idx limit " +
                       std::to_string(stored) + ") p on p.idx = g.out_id"),
            std::to_string(stored));

  db().Query(std::string("alter table ct_grade_core modify ") + c.column + " " + c.wide);
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(1500));
}

INSTANTIATE_TEST_SUITE_P(
    Columns, NarrowTargetTest,
    ::testing::Values(NarrowCase{"InnoDB_enum_from_row_500", "InnoDB", "enum('gold','t1')",
                                 "room_type", "varchar(16)", 500},
                      NarrowCase{"InnoDB_enum_from_row_1001", "InnoDB", "enum('gold','t1')",
                                 "room_type", "varchar(16)", 1001},
                      NarrowCase{"MyISAM_enum_from_row_500", "MyISAM", "enum('gold','t1')",
                                 "room_type", "varchar(16)", 500},
                      NarrowCase{"MyISAM_enum_from_row_1001", "MyISAM", "enum('gold','t1')",
                                 "room_type", "varchar(16)", 1001},
                      // No date-time text fits an integer: the first row is refused.
                      NarrowCase{"InnoDB_int_date", "InnoDB", "int", "create_time", "datetime", 1},
                      NarrowCase{"MyISAM_int_date", "MyISAM", "int", "create_time", "datetime", 1}),
    [](const ::testing::TestParamInfo<NarrowCase>& param_info) { return param_info.param.name; });

// Runs for the spellings of agents started together while another session
// holds ct_grade_core, so that every run that got its claim waits in its
// first pass; the runs once they are all either waiting there or refused.
std::vector<std::unique_ptr<Process>> StartTogether(const TestDatabase& db, SqlSession& holder,
                                                    const std::vector<std::string>& agents,
                                                    size_t claimed) {
  holder.Run("lock tables ct_grade_core write;");
  std::vector<std::unique_ptr<Process>> runs;
  for (const std::string& agent : agents) runs.push_back(ToolRun(db, agent).Start());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return SessionsIn(db, "Waiting for table metadata lock").size() ==
               kSessionsWaitingPerRun * claimed;
      },
      kWaitLimit))
      << "the runs did not reach their first pass";
  return runs;
}

TEST_F(ExactlyOnceTest, TheClaimCoversTheAgentValuesThatSelectTheSameRows) {
  struct Case {
    const char* name;
    const char* collation;
    std::vector<std::string> agents;
    bool one_agent;  // the collation takes the spellings for one agent
  } cases[] = {
      {"case and trailing blanks under a padding case-insensitive collation",
       "utf8mb4_general_ci",
       {"A1", "a1", "A1 "},
       true},
      {"case under a binary collation", "utf8mb4_bin", {"A1", "a1"}, false},
      {"trailing blanks under a collation without padding",
       "utf8mb4_nopad_bin",
       {"A1", "A1 "},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query(
        "delete from player_grade; delete from ct_grade_core;"
        "alter table player_grade modify plgr_agentid varchar(32) collate " +
        std::string(c.collation));
    for (size_t i = 0; i < (c.one_agent ? 1 : c.agents.size()); ++i) {
      AddManyMatches(db(), c.agents[i], "OTHER", 1000, static_cast<unsigned>(i));
    }
    SqlSession holder(db());
    auto runs = StartTogether(db(), holder, c.agents, c.one_agent ? 1 : c.agents.size());
    holder.Run("unlock tables;");
    int copied = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      std::optional<ProcessResult> done = runs[i]->WaitFor(kWaitLimit);
      ASSERT_TRUE(done) << "a run hangs";
      if (done->exit_status == 0) {
        ++copied;
      } else {
        EXPECT_EQ(done->out.rfind("EDatabaseError: Another run for agent '" + c.agents[i] +
                                      "' is in progress (connection ",
                                  0),
                  0u)
            << done->out;
      }
    }
    EXPECT_EQ(copied, c.one_agent ? 1 : static_cast<int>(c.agents.size()));
    const std::string rows = c.one_agent ? "1000" : std::to_string(1000 * c.agents.size());
    EXPECT_EQ(db().Query("select count(*), count(distinct out_id) from ct_grade_core"),
              (Rows{{rows, rows}}));
  }
}

TEST_F(ExactlyOnceTest, RowsLostAfterTheyWereCountedAreCopiedAgainBeforeTheRunEnds) {
  AddManyMatches(db(), kAgent, "OTHER", 3000, 7);
  // The run waits inside its last pass while its first pass's rows vanish.
  SlowRow(db(),
          "(select idx from player_grade where plgr_agentid = " + SqlText(kAgent) +
              " order by idx limit 2899, 1)",
          3);
  auto run = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, kWaitLimit));
  db().Query(
      "delete from ct_grade_core where out_id in (select out_id from (select out_id from "
      "ct_grade_core order by out_id limit 500) x)");
  std::optional<ProcessResult> done = run->WaitFor(kWaitLimit);
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  std::vector<std::string> lines = ConsoleLines(done->out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "the data source is empty!");
  ExpectLines(ProcessResult{0, 0, lines[lines.size() - 2] + "\r\n", ""}, {"<summary 3500 0>"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// With out_id unique, the server itself refuses a second copy. A row that
// another writer stores while a pass is under way is refused as a duplicate:
// it is stored already, so it is neither counted nor a failure, and the pass
// goes on with the others.
TEST_F(ExactlyOnceTest, ARowAnotherWriterStoresMidPassIsNeitherCountedNorAFailure) {
  db().Query(
      "alter table ct_grade_core drop index ct_grade_core_out_id, "
      "add unique index ct_grade_core_out_id (out_id)");
  AddMatches(db(), kAgent, std::vector<int>(1500, 1));
  SlowRow(db(), RowAt(10), 2);
  auto run = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, kWaitLimit));
  db().Query(
      "insert into ct_grade_core (agent_id, game_id, nick_name, out_id, out_sub_id) "
      "select plgr_agentid, plgr_gameid, concat(plgr_gameid, '-p1'), idx, 1 from player_grade "
      "where idx = " +
      RowAt(500));
  std::optional<ProcessResult> done = run->WaitFor(kWaitLimit);
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  ExpectLines(*done, {"<summary 999 0>", "<summary 1499 0>", "the data source is empty!"});
  CopyCounts counts = CountCopies(db(), kAgent);
  EXPECT_EQ(counts.source, 1500);
  EXPECT_EQ(counts.once, 1500);
  EXPECT_EQ(counts.repeated, 0);
}

// The batch is read through the (plgr_agentid, idx) index and the out_id one
// by name when there are such; without them, or under a name the hint cannot
// carry, as the server chooses.
TEST_F(ExactlyOnceTest, EveryIndexLayoutCopiesTheSameRows) {
  struct Case {
    const char* name;
    const char* change;
  } cases[] = {
      {"the schema's index", ""},
      {"renamed", "alter table player_grade rename index player_grade_agent_idx to by_agent"},
      {"a name the hint cannot carry",
       "alter table player_grade rename index by_agent to `by agent`"},
      {"on the agent alone",
       "alter table player_grade drop index `by agent`, add index agent_only (plgr_agentid)"},
      {"none", "alter table player_grade drop index agent_only"},
      {"out_id's renamed",
       "alter table ct_grade_core rename index ct_grade_core_out_id to by_out_id"},
      {"out_id's after another column",
       "alter table ct_grade_core drop index by_out_id, add index agent_out (agent_id, out_id)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    if (*c.change != '\0') db().Query(c.change);
    AddManyMatches(db(), kAgent, "OTHER", 2500, 3);
    ProcessResult run = ToolRun(db(), kAgent).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2500));
  }
}

}  // namespace
}  // namespace grade_migrate::testing
