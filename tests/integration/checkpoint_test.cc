// The agent's checkpoint: a run that keeps one looks for pending rows from it
// on, its passes move it past the rows they copy, and a full look finds what
// it cannot see, on --full and once the last one is older than the setting.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "integration/checkpoint_fixtures.h"
#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"

namespace grade_migrate::testing {
namespace {

using CheckpointTest = DatabaseTest;

constexpr auto kWaitLimit = std::chrono::seconds(60);

ToolRun Keeping(const TestDatabase& db) {
  ToolRun run(db, kAgent);
  run.Env(kKeepCheckpoint);
  return run;
}

TEST_F(CheckpointTest, ARunCopiesWhatArrivedSinceAndMovesPastIt) {
  AddManyMatches(db(), kAgent, "OTHER", 2500, 3);
  EXPECT_EQ(Keeping(db()).Run().exit_status, 0);
  EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));

  AddMatches(db(), kAgent, {3, 4, 3}, 100);
  ExpectLines(Keeping(db()).Run(), {"<summary 10 0>", "the data source is empty!"});
  EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));
  ExpectLines(Keeping(db()).Run(), {"the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2510));
}

TEST_F(CheckpointTest, WithoutTheSettingNoCheckpointIsKept) {
  AddMatches(db(), kAgent, {2, 3});
  ExpectLines(ToolRun(db(), kAgent).Run(), {"<summary 5 0>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(*) from grade_migrate_checkpoint"), "0");
}

// What a checkpoint cannot see, made after every row was copied: the rows
// it hides, which a look at all the agent's rows finds.
struct UnseenCase {
  const char* name;
  std::function<void(const TestDatabase&)> spoil;
  int hidden;
};

// A way to have the next run look at all the agent's rows.
struct FullLookCase {
  const char* name;
  std::function<ProcessResult(const TestDatabase&)> run;
};

void PrintTo(const UnseenCase& c, std::ostream* out) { *out << c.name; }

const UnseenCase kUnseen[] = {
    {"ACopyDeletedBelowIt",
     [](const TestDatabase& db) {
       db.Query(
           "delete from ct_grade_core where out_id in (select idx from (select idx from "
           "player_grade where plgr_agentid = " +
           SqlText(kAgent) + " order by idx limit 100, 7) x)");
     },
     7},
    // The row of another agent before all of the agent's becomes the
    // agent's: a row given an idx below the checkpoint after it moved past.
    {"ARowGivenAnIdxBelowIt",
     [](const TestDatabase& db) {
       db.Query("update player_grade set plgr_agentid = " + SqlText(kAgent) +
                " where plgr_agentid = 'BEFORE'");
     },
     1},
};

const FullLookCase kFullLooks[] = {
    {"WithFull", [](const TestDatabase& db) { return Keeping(db).Args({"--full"}).Run(); }},
    {"OnceTheLastFullLookIsOlderThanTheSetting",
     [](const TestDatabase& db) {
       db.Query("update grade_migrate_checkpoint set full_look_at = now(6) - interval 61 minute");
       return Keeping(db).Run();
     }},
    {"WithoutTheSetting", [](const TestDatabase& db) { return ToolRun(db, kAgent).Run(); }},
};

class CheckpointUnseenTest : public CheckpointTest,
                             public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(CheckpointUnseenTest, IsFoundByALookAtAllTheRows) {
  for (const FullLookCase& look : kFullLooks) {
    SCOPED_TRACE(look.name);
    db().Query(
        "delete from player_grade; delete from ct_grade_core; "
        "delete from grade_migrate_checkpoint");
    AddMatches(db(), "BEFORE", {1});
    AddManyMatches(db(), kAgent, "OTHER", 1200, 5);
    ASSERT_EQ(Keeping(db()).Run().exit_status, 0);
    GetParam().spoil(db());
    const long rows = std::stol(
        db().Value("select count(*) from player_grade where plgr_agentid = " + SqlText(kAgent)));
    ExpectLines(Keeping(db()).Run(), {"the data source is empty!"});

    ExpectLines(look.run(db()), {"<summary " + std::to_string(GetParam().hidden) + " 0>",
                                 "the data source is empty!"});
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(rows));
    ExpectLines(Keeping(db()).Run(), {"the data source is empty!"});
  }
}

INSTANTIATE_TEST_SUITE_P(Checkpoint, CheckpointUnseenTest, ::testing::ValuesIn(kUnseen),
                         [](const ::testing::TestParamInfo<UnseenCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(CheckpointTest, ARowThatFailsHoldsItBack) {
  AddMatches(db(), kAgent, std::vector<int>(2500, 1));
  RefuseRow(db(), RowAt(1500));
  ProcessResult run = Keeping(db()).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "2"}}).Run();
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_LE(std::stol(CheckpointOf(db(), kAgent)), std::stol(db().Value(RowAt(1500))));
  EXPECT_EQ(PendingBelowCheckpoint(db(), kAgent), "0");

  db().Query("drop trigger refuse");
  ExpectLines(Keeping(db()).Run(),
              {"<summary 1000 0>", "<summary 1001 0>", "the data source is empty!"});
  EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2500));
}

// A login that may not use the table: every run looks at all the rows, as
// one without the setting does, and says so.
TEST_F(CheckpointTest, WhereTheTableCannotBeUsedEveryRunLooksAtAllTheRows) {
  const std::regex kNotKept(
      "no checkpoint is kept, every run looks at all the agent's rows: EOleException: .*"
      "command denied.*grade_migrate_checkpoint.*");
  const std::vector<std::string> kCopyGrants = {
      "grant select on <db>.player_grade to <user>",
      "grant select, insert on <db>.ct_grade_core to <user>"};
  for (bool table : {true, false}) {
    SCOPED_TRACE(table ? "the table there" : "the table missing");
    db().Query("delete from player_grade; delete from ct_grade_core");
    if (!table) db().Query("drop table grade_migrate_checkpoint");
    ScopedLogin login(db(), "gm_cpt", kCopyGrants);
    AddMatches(db(), kAgent, std::vector<int>(1500, 1));
    for (int deleted : {0, 3}) {
      db().Query("delete from ct_grade_core order by out_id limit " + std::to_string(deleted));
      ProcessResult run = Keeping(db()).Env(login.Env()).Run();
      EXPECT_EQ(run.exit_status, 0) << run.out;
      std::vector<std::string> lines = ConsoleLines(run.out);
      ASSERT_GE(lines.size(), 2u) << run.out;
      EXPECT_TRUE(std::regex_match(lines[0], kNotKept)) << lines[0];
      EXPECT_EQ(lines.back(), "the data source is empty!");
      EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(1500));
    }
  }
}

// Runs killed at random moments, each started as another ends: the checkpoint
// never stands past a row that is not stored, and the last run leaves it past
// the last row.
TEST_F(CheckpointTest, KilledRunsNeverLeaveItPastARowNotStored) {
  AddManyMatches(db(), kAgent, "OTHER", 6000, 9);
  std::mt19937 random(17);
  for (int kill = 0; kill < 8; ++kill) {
    auto run = Keeping(db()).Start();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
    run->Signal(SIGKILL);
    run->Wait();
    ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, kWaitLimit));
    if (!CheckpointOf(db(), kAgent).empty()) {
      EXPECT_EQ(PendingBelowCheckpoint(db(), kAgent), "0") << "after kill " << kill;
    }
  }
  EXPECT_EQ(Keeping(db()).Run().exit_status, 0);
  EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(6000));
}

// Runs of one agent started together: one holds the agent at a time, the
// others end with 75 or copy what is left, and every row below the
// checkpoint is copied once. It stands past the last row a pass copied; the
// next run's look moves it past the rows copied before.
TEST_F(CheckpointTest, RivalRunsNeverMoveItPastEachOthersRows) {
  AddManyMatches(db(), kAgent, "OTHER", 6000, 21);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    db().Query("delete from ct_grade_core where out_id % 3 = " + std::to_string(round));
    std::vector<std::unique_ptr<Process>> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(Keeping(db()).Args({"--full"}).Start());
    int finished = 0;
    for (auto& run : runs) {
      const int status = run->Wait().exit_status;
      EXPECT_TRUE(status == 0 || status == 75) << status;
      finished += status == 0;
    }
    EXPECT_GE(finished, 1);
    if (finished == 0) ASSERT_EQ(Keeping(db()).Args({"--full"}).Run().exit_status, 0);
    EXPECT_EQ(PendingBelowCheckpoint(db(), kAgent), "0");
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(6000));
    ExpectLines(Keeping(db()).Run(), {"the data source is empty!"});
    EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));
  }
}

}  // namespace
}  // namespace grade_migrate::testing
