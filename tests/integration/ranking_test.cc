// Ranks within a match, as the server computes them, and across passes.
#include <gtest/gtest.h>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using RankingTest = DatabaseTest;

// out_sub_id of the copied rows, in idx order.
Rows Ranks(const TestDatabase& db) {
  // out_id holds the idx of the source row, so ordering by it gives the source order. Nothing
  // filters on the agent, so a caller has to keep other copies out of ct_grade_core.
  return db.Query("select out_sub_id from ct_grade_core order by out_id");
}

// Gives the expected ranks the shape of a query result, one row with one text value for each, so
// that {1, 2} becomes {{"1"}, {"2"}} and compares directly with what Ranks returns.
Rows Column(const std::vector<int>& values) {
  Rows rows;
  for (int v : values) rows.push_back({std::to_string(v)});
  return rows;
}

TEST_F(RankingTest, RanksRunsOfEqualGroupKeys) {
  // A rank counts within a run of adjacent rows, not over all rows of a key: in A A B A the last
  // row gets 1 and not 3, because B ended the run. A NULL room code ends a run too, so the row
  // after it starts at 1. In the last case both keys join to 123, and the two rows count as one
  // match.
  struct Case {
    const char* name;
    // (game id, room code) of each row, in idx order; "NULL" for SQL NULL.
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<int> ranks;
  } cases[] = {
      {"A A B A", {{"A", "r"}, {"A", "r"}, {"B", "r"}, {"A", "r"}}, {1, 2, 1, 1}},
      {"NULL key part", {{"A", "r"}, {"A", "NULL"}, {"A", "r"}, {"A", "r"}}, {1, 1, 1, 2}},
      {"parts meet without a separator", {{"1", "23"}, {"12", "3"}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ranks reads the whole table, so copies left from the case before would show up in this one's
    // result.
    std::string sql = "delete from player_grade; delete from ct_grade_core;";
    for (const auto& [game, room] : c.keys) {
      sql +=
          "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
          "plgr_createtime, plgr_gameinfo1) values (" +
          SqlText(kAgent) + "," + SqlText(game) + "," + (room == "NULL" ? room : SqlText(room)) +
          ", 5, '2024-05-06 07:08:09', " + SqlText(GameInfo("g", 4)) + ");";
    }
    db().Query(sql);
    ProcessResult run = ToolRun(db(), kAgent).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(Ranks(db()), Column(c.ranks));
    // The player picked is the one at the rank.
    EXPECT_EQ(db().Query("select count(*) from ct_grade_core "
                         "where nick_name <> concat('g-p', out_sub_id)"),
              (Rows{{"0"}}));
  }
}

TEST_F(RankingTest, DocumentsOfDifferentSizesDoNotDisturbTheRanks) {
  // Rows whose game information differs in length: the server must still
  // rank them in idx order.
  std::string sql;
  // Makes 50 games of eight rows. The place, 1 to 8, goes into plgr_playerid, so each source row
  // carries the rank its copy must get: row 9 is place 2 of g1.
  for (int row = 0; row < 400; ++row) {
    int place = 1 + row % 8;
    // The padding jumps in length from row to row (0, 1919, 838, 2757 for the first four), so size
    // order differs from idx order. substr(1) drops the opening brace of the game information,
    // which makes pad the first member of the same object.
    sql += std::string(row == 0 ? "" : ",") + "(" + SqlText(kAgent) + "," + std::to_string(place) +
           ",'g" + std::to_string(row / 8) + "','r',1,'2024-01-01 00:00:00'," +
           SqlText("{\"pad\":\"" + std::string((row * 7919) % 3000, 'x') + "\"," +
                   GameInfo("g", 8).substr(1));
    sql += ")";
  }
  db().Query(
      "insert into player_grade (plgr_agentid, plgr_playerid, plgr_gameid, "
      "plgr_roomcode, plgr_ownerid, plgr_createtime, plgr_gameinfo1) values " +
      sql);
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  // The two sums count wrong ranks and wrong players. The inner join would drop a copy without a
  // source row, so the count of 400 is needed to show that none is missing.
  EXPECT_EQ(db().Query("select count(*), sum(g.out_sub_id <> p.plgr_playerid), "
                       "sum(g.nick_name <> concat('g-p', p.plgr_playerid)) "
                       "from ct_grade_core g join player_grade p on p.idx = g.out_id"),
            (Rows{{"400", "0", "0"}}));
}

TEST_F(RankingTest, LeavesAMatchThatCrossesTheBatchEndToTheNextPass) {
  // Matches are numbered from 0, so the match of four is m998. A full batch of 1000 rows would cut
  // it after its second row; the first pass stops at 998 instead. The summaries are running
  // totals, so the second one reads 1002.
  std::vector<int> sizes(998, 1);
  sizes.push_back(4);  // rows 999 to 1002
  AddMatches(db(), kAgent, sizes);
  ProcessResult run = ToolRun(db(), kAgent).Run();
  ExpectLines(run, {"<summary 998 0>", "<summary 1002 0>", "the data source is empty!"});
  EXPECT_EQ(db().Query("select out_sub_id, nick_name from ct_grade_core where game_id = 'm998' "
                       "order by out_id"),
            (Rows{{"1", "m998-p1"}, {"2", "m998-p2"}, {"3", "m998-p3"}, {"4", "m998-p4"}}));
}

TEST_F(RankingTest, AMatchLongerThanABatchKeepsCountingInTheNext) {
  // Holding the long match back whole would leave the first pass nothing to copy, so here the
  // batch does cut it, at 1000. The second pass takes its other 200 rows, which must go on from
  // rank 1001, and the match of two.
  AddMatches(db(), kAgent, {1200, 2});
  ProcessResult run = ToolRun(db(), kAgent).Run();
  ExpectLines(run, {"<summary 1000 0>", "<summary 1202 0>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core g join player_grade p "
                       "on p.idx = g.out_id where g.out_sub_id = p.plgr_playerid"),
            "1202");
}

TEST_F(RankingTest, ARestartInsideAMatchGoesOnWithItsRanks) {
  AddMatches(db(), kAgent, {2, 4, 1});
  // The third row of match m1 is refused until the trigger goes.
  RefuseRow(db(), "(select idx from player_grade where plgr_gameid = 'm1' and plgr_playerid = 3)");
  ProcessResult failed =
      ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  EXPECT_EQ(failed.exit_status, 1);
  // The two rows of m0 and the first two of m1 stay copied although the run failed, so the next
  // run begins in the middle of m1.
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "4");
  db().Query("drop trigger refuse");

  // Only three rows are pending, and the summary of a new run counts from 0. The first of them
  // must get rank 3, which depends on the two rows of m1 that are already copied and not on the
  // rows this run reads.
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  ExpectLines(rerun, {"<summary 3 0>", "the data source is empty!"});
  EXPECT_EQ(db().Query("select game_id, out_sub_id, nick_name from ct_grade_core order by out_id"),
            (Rows{{"m0", "1", "m0-p1"},
                  {"m0", "2", "m0-p2"},
                  {"m1", "1", "m1-p1"},
                  {"m1", "2", "m1-p2"},
                  {"m1", "3", "m1-p3"},
                  {"m1", "4", "m1-p4"},
                  {"m2", "1", "m2-p1"}}));
}

}  // namespace
}  // namespace grade_migrate::testing
