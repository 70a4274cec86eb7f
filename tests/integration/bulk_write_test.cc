// Writing a pass's rows in bulk keeps the results of one insert per row.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

struct BulkCase {
  const char* engine;
  int failing_place;  // of the source row whose insert the server refuses
};

class BulkWriteTest : public DatabaseTest, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(BulkWriteTest, AFailedRowLeavesTheRowsBeforeItWrittenAndNoOther) {
  const BulkCase& c = GetParam();
  AddMatches(db(), kAgent, std::vector<int>(1200, 1));
  db().Query(std::string("alter table ct_grade_core engine = ") + c.engine);
  RefuseRow(db(), RowAt(c.failing_place));
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // A pass that wrote rows before it failed does not count towards the bound.
  size_t failures = c.failing_place == 1 || c.failing_place == 1001 ? 1 : 2;
  size_t summaries = c.failing_place > 1000 ? 1 : 0;
  ASSERT_EQ(lines.size(), summaries + failures + 1) << run.out;
  for (size_t i = summaries; i < summaries + failures; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], OleLine("refused", ServerTag::kRequired))) << lines[i];
  }
  EXPECT_EQ(lines.back(), "stopped: 1 pass in a row failed without copying a row (success: " +
                              std::to_string(c.failing_place - 1) +
                              ", failed: " + std::to_string(failures) + ", at idx " +
                              db().Value(RowAt(c.failing_place)) + ")");
  // Exactly the rows before the failing one, each once.
  EXPECT_EQ(
      db().Query("select count(*), count(distinct out_id), coalesce(max(out_id), 0) = "
                 "coalesce((select max(idx) from (select idx from player_grade order by "
                 "idx limit " +
                 std::to_string(c.failing_place - 1) +
                 ") x), 0) "
                 "from ct_grade_core"),
      (Rows{{std::to_string(c.failing_place - 1), std::to_string(c.failing_place - 1), "1"}}));

  db().Query("drop trigger refuse");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(db().Value("select count(distinct out_id) = 1200 and count(*) = 1200 "
                       "from ct_grade_core"),
            "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, BulkWriteTest,
                         ::testing::Values(BulkCase{"InnoDB", 1}, BulkCase{"InnoDB", 500},
                                           BulkCase{"InnoDB", 1000}, BulkCase{"InnoDB", 1001},
                                           BulkCase{"MyISAM", 1}, BulkCase{"MyISAM", 500},
                                           BulkCase{"MyISAM", 1000}),
                         [](const ::testing::TestParamInfo<BulkCase>& param_info) {
                           return std::string(param_info.param.engine) + "_row_" +
                                  std::to_string(param_info.param.failing_place);
                         });

using BulkValueTest = DatabaseTest;

TEST_F(BulkValueTest, AValueTheServerRefusesIsReportedAsItsRowAlone) {
  AddMatches(db(), kAgent, {1, 1, 1});
  // The second row's nickname is longer than nick_name allows.
  db().Query(
      "update player_grade set plgr_gameinfo1 = concat('{\"playerlist\":[[\"', "
      "repeat('n', 70), '\",1,2,3]]}') where plgr_gameid = 'm1'");
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // The message of a single-row insert, not that of a statement of many rows.
  EXPECT_TRUE(std::regex_match(
      lines[0], OleLine("Data too long for column 'nick_name' at row 1", ServerTag::kRequired)))
      << lines[0];
  EXPECT_EQ(db().Query("select game_id from ct_grade_core"), (Rows{{"m0"}}));
}

// The rows of a pass are read back whether they lie close together, where
// the out_ids of their span are read at once, or far apart, where each is
// looked up.
TEST_F(BulkValueTest, ARowStoredUnderAnotherOutIdIsNotCounted) {
  struct Case {
    const char* name;
    const char* spread;  // moves the source rows apart
  } cases[] = {
      {"close together", ""},
      {"far apart", "update player_grade set idx = idx * 6 order by idx desc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query(
        "drop trigger if exists elsewhere; delete from player_grade; "
        "delete from ct_grade_core");
    AddMatches(db(), kAgent, std::vector<int>(1200, 1));
    if (*c.spread != '\0') db().Query(c.spread);
    // The insert succeeds, but the row is stored under no out_id of the run.
    AddRowTrigger(db(), "elsewhere", RowAt(500), "set new.out_id = -new.out_id;");
    ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
    std::vector<std::string> lines = ConsoleLines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "EDatabaseError: The row with idx " + db().Value(RowAt(500)) +
                            " was reported written but is not in ct_grade_core")
        << run.out;
    // Every other row once, and the lost one not at all.
    EXPECT_EQ(db().Query("select count(distinct out_id), count(*), sum(out_id = " + RowAt(500) +
                         ") from ct_grade_core where out_id > 0"),
              (Rows{{"1199", "1199", "0"}}));
  }
}

using RestartTest = DatabaseTest;

TEST_F(RestartTest, ARunKilledAtAnyMomentIsFinishedByTheNextOneExactlyOnce) {
  std::vector<int> sizes;
  for (int i = 0; i < 1500; ++i) sizes.push_back(2 + i % 7);
  AddMatches(db(), kAgent, sizes);
  for (int delay_ms : {150, 400}) {
    auto run = ToolRun(db(), kAgent).Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    run->Signal(SIGKILL);
    run->Wait();
  }
  // The server ends a killed run's session, and frees its agent, once the
  // statement it was in has finished.
  ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, std::chrono::seconds(60)));
  ProcessResult last = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(last.exit_status, 0) << last.out;
  // Every row once, with its place in its match as rank.
  EXPECT_EQ(db().Query("select count(*), count(distinct g.out_id), "
                       "sum(g.out_sub_id <> p.plgr_playerid) from player_grade p "
                       "join ct_grade_core g on g.out_id = p.idx"),
            (Rows{{db().Value("select count(*) from player_grade"),
                   db().Value("select count(*) from player_grade"), "0"}}));
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"),
            db().Value("select count(*) from player_grade"));
}

}  // namespace
}  // namespace grade_migrate::testing
