// A pass's write runs beside the reading of the next batch. A slow row in the
// write holds it open, so that the next batch is surely read, or being read,
// while the write is underway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using OverlapTest = DatabaseTest;
using std::chrono::seconds;

// The ids of db's sessions.
std::vector<std::string> SessionIds(const TestDatabase& db) {
  std::vector<std::string> ids;
  for (const auto& row : Sessions(db)) ids.push_back(row.at(0));
  return ids;
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST_F(OverlapTest, AWriteFailingWhileTheNextBatchIsReadLeavesThatBatchPending) {
  AddMatches(db(), kAgent, std::vector<int>(3000, 1));
  SlowRow(db(), RowAt(1499), 1);
  RefuseRow(db(), RowAt(1500));
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // The second pass writes the rows before the refused one and fails; the
  // next pass starts at that row, not after the batch read meanwhile.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n", ""}, {"<summary 1000 0>"});
  for (size_t i : {1, 2}) {
    EXPECT_TRUE(std::regex_match(lines[i], OleLine("refused", ServerTag::kRequired))) << lines[i];
  }
  EXPECT_EQ(lines[3],
            "stopped: 1 pass in a row failed without copying a row (success: 1499, failed: 2, "
            "at idx " +
                db().Value(RowAt(1500)) + ")");
  EXPECT_EQ(db().Value("select count(*) = 1499 and count(distinct out_id) = 1499 and "
                       "max(out_id) < " +
                       RowAt(1500) + " from ct_grade_core"),
            "1");

  db().Query("drop trigger refuse");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  ExpectLines(rerun, {"<summary 1000 0>", "<summary 1501 0>", "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

TEST_F(OverlapTest, ARowFailingToDecodeWhileTheNextBatchIsReadLeavesThatBatchPending) {
  AddMatches(db(), kAgent, std::vector<int>(3000, 1));
  SlowRow(db(), RowAt(1499), 1);
  const std::string good_info =
      db().Value("select plgr_gameinfo1 from player_grade where idx = " + RowAt(1500));
  db().Query("update player_grade set plgr_gameinfo1 = '{\"playerlist\":[#]}' where idx = " +
             RowAt(1500));
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // The second pass writes the rows before the malformed one and fails; the
  // next pass starts at that row, not after the batch read meanwhile.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n", ""}, {"<summary 1000 0>"});
  for (size_t i : {1, 2}) EXPECT_EQ(lines[i].rfind("EJsonParserException: ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[3],
            "stopped: 1 pass in a row failed without copying a row (success: 1499, failed: 2, "
            "at idx " +
                db().Value(RowAt(1500)) + ")");
  EXPECT_EQ(db().Value("select count(*) = 1499 and count(distinct out_id) = 1499 and "
                       "max(out_id) < " +
                       RowAt(1500) + " from ct_grade_core"),
            "1");

  db().Query("update player_grade set plgr_gameinfo1 = " + SqlText(good_info) +
             " where idx = " + RowAt(1500));
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  ExpectLines(rerun, {"<summary 1000 0>", "<summary 1501 0>", "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

struct LongMatchCase {
  const char* name;
  std::vector<int> sizes;
  // The row whose insert is slow: the last of a batch that a match longer
  // than a batch goes on from.
  int slow_place;
};

void PrintTo(const LongMatchCase& c, std::ostream* out) { *out << c.name; }

class LongMatchTest : public DatabaseTest, public ::testing::WithParamInterface<LongMatchCase> {};

TEST_P(LongMatchTest, KeepsCountingItsRanksWhileItsStartIsStillBeingWritten) {
  const LongMatchCase& c = GetParam();
  AddMatches(db(), kAgent, c.sizes);
  SlowRow(db(), RowAt(c.slow_place), 1);
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  int rows = 0;
  for (int size : c.sizes) rows += size;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(rows));
}

INSTANTIATE_TEST_SUITE_P(
    Matches, LongMatchTest,
    ::testing::Values(LongMatchCase{"OneMatchOfTwoAndAHalfBatches", {2500}, 1000},
                      LongMatchCase{"SecondBatchOfALongMatch", {2500}, 2000},
                      LongMatchCase{"LongMatchAfterShortOnes", {400, 2100, 3}, 1400}),
    [](const ::testing::TestParamInfo<LongMatchCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(OverlapTest, AKillDuringAWriteAndTheNextReadIsFinishedByTheNextRunOnce) {
  AddMatches(db(), kAgent, std::vector<int>(750, 4));
  SlowRow(db(), RowAt(1500), 2);
  auto tool = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, seconds(60)));
  tool->Signal(SIGKILL);
  tool->Wait();
  // The killed run's sessions end once the sleeping insert has.
  ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, seconds(60)));
  db().Query("drop trigger slow");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// The run's sessions while a pass's write sleeps on its slow row: the reading
// connection, opened first, so that its id is the lowest, the rows
// connection and the write connection.
struct RunSessions {
  std::string reading, rows, writing;
};

RunSessions SessionsDuringTheSlowWrite(const TestDatabase& db) {
  std::vector<std::string> writing;
  EXPECT_TRUE(
      WaitUntil([&] { return !(writing = SessionsIn(db, "User sleep")).empty(); }, seconds(60)));
  std::vector<std::string> ids = SessionIds(db);
  EXPECT_EQ(ids.size(), 3u);
  if (writing.empty() || ids.size() != 3) return {};
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a) < std::stoll(b);
  });
  const std::string& rows = ids[1] == writing[0] ? ids[2] : ids[1];
  return {ids[0], rows, writing[0]};
}

TEST_F(OverlapTest, ALostWriteConnectionReconnectsEveryConnection) {
  AddMatches(db(), kAgent, std::vector<int>(750, 4));
  SlowRow(db(), RowAt(1500), 3);
  auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
  const RunSessions before = SessionsDuringTheSlowWrite(db());
  ASSERT_FALSE(before.writing.empty());
  db().Query("kill connection " + before.writing);
  // While the run writes the pass again, on a new connection, the reading
  // ones are new as well.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> now = SessionIds(db());
        return now.size() == 3 && !Contains(now, before.reading) && !Contains(now, before.rows) &&
               !Contains(now, before.writing);
      },
      seconds(30)));

  std::optional<ProcessResult> run = tool->WaitFor(seconds(60));
  ASSERT_TRUE(run);
  ExpectOneLostConnection(*run, 3000);
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// While a run is disconnected, its claim lapses and another run may copy
// rows above the ones it copied; here they are written by hand meanwhile.
// The run connects again and copies none of them a second time.
TEST_F(OverlapTest, RowsCopiedWhileTheRunWasDisconnectedAreNotCopiedAgain) {
  AddMatches(db(), kAgent, std::vector<int>(750, 4));
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  db().Query("create table copied as select * from ct_grade_core where out_id > " + RowAt(2000) +
             "; delete from ct_grade_core");
  SlowRow(db(), RowAt(1500), 3);
  auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
  const RunSessions before = SessionsDuringTheSlowWrite(db());
  ASSERT_FALSE(before.writing.empty());
  // The copies wait for the run's write and go in once its session has
  // ended, under a lock that holds the run's reads of ct_grade_core back
  // until they are in.
  std::thread copy([&] {
    db().Query(
        "lock tables ct_grade_core write, copied read; "
        "insert into ct_grade_core select * from copied; unlock tables");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  db().Query("kill connection " + before.writing);
  copy.join();

  std::optional<ProcessResult> run = tool->WaitFor(seconds(60));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_status, 0) << run->out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// A batch's rows are fetched on a connection of their own: lost, it fails
// the pass whose batch it was reading, and the run goes on with new
// connections.
TEST_F(OverlapTest, ALostRowsConnectionFailsOnePassAndLosesNoRow) {
  AddMatches(db(), kAgent, std::vector<int>(1250, 4));
  SlowRow(db(), RowAt(1500), 3);
  auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
  const RunSessions before = SessionsDuringTheSlowWrite(db());
  ASSERT_FALSE(before.rows.empty());
  db().Query("kill connection " + before.rows);

  std::optional<ProcessResult> run = tool->WaitFor(seconds(60));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_status, 0) << run->out;
  std::vector<std::string> lines = ConsoleLines(run->out);
  const auto lost = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return std::regex_match(
        line, OleLine("(Lost connection to server during query|Server has gone away)"));
  });
  EXPECT_EQ(lost, 1) << run->out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "the data source is empty!");
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(5000));
}

}  // namespace
}  // namespace grade_migrate::testing
