// The copy end to end: passes, the columns written, the exclusion.
#include <gtest/gtest.h>

#include "integration/fault_fixtures.h"
#include "integration/grade_fixtures.h"

namespace grade_migrate::testing {
namespace {

using CopyTest = DatabaseTest;

// No source row is added first, so the closing line is all the run prints. Comparing the whole of
// out, unlike a check line by line, also fixes the "\r\n" that ends it.
TEST_F(CopyTest, EmptySourcePrintsOneLineAndSucceeds) {
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "the data source is empty!\r\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CopyTest, CopiesInPassesOfAThousandAndNeverTwice) {
  // 1001 matches of one player each make 1001 rows, one more than a pass takes. The second pass
  // therefore holds a single row, and its summary shows the running total, 1001, rather than its
  // own 1.
  AddMatches(db(), kAgent, std::vector<int>(1001, 1));
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0);
  ExpectLines(run, {"<summary 1000 0>", "<summary 1001 0>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "1001");
  // The join drops a copy whose out_id is no source idx, so a count that stays at 1001 shows that
  // the copies point back to their source rows.
  EXPECT_EQ(db().Value("select count(*) from player_grade p join ct_grade_core g "
                       "on g.out_id = p.idx"),
            "1001");

  // Nothing changed in between, so this run must recognise every row as copied by the out_id
  // already in the target.
  ProcessResult again = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.out, "the data source is empty!\r\n");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "1001");
}

TEST_F(CopyTest, WritesEverySourceValueAndThePlayerOfItsRank) {
  AddMatches(db(), kAgent, {3});
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  // Subtracting the lowest idx turns out_id into 0, 1, 2, whatever idx the server gave the first
  // row. Ordering by id, not out_id, makes the comparison cover the order of the target's own ids
  // too.
  Rows rows = db().Query(
      "select agent_id, game_id, player_id, nick_name, player_core, room_code, room_type, "
      "room_card, owner_id, owner_card, create_time, makewar_time, over_time, is_done, "
      "out_id - (select min(idx) from player_grade), out_sub_id from ct_grade_core order by id");
  Rows expected;
  for (int place = 1; place <= 3; ++place) {
    std::string p = std::to_string(place);
    // For place 2 this expects player 1002, nickname m0-p2, score 20, out_id offset 1 and
    // out_sub_id 2. The match's own columns are the same in all three rows.
    expected.push_back({kAgent, "m0", std::to_string(1000 + place), "m0-p" + p,
                        std::to_string(10 * place), "room7", "gold", "0", "42", "0",
                        "2024-05-06 07:08:09", "2024-05-06 07:09:10", "2024-05-06 07:30:00", "1",
                        std::to_string(place - 1), p});
  }
  EXPECT_EQ(rows, expected);
}

TEST_F(CopyTest, TakesOnlyTheAgentsRowsNotCopiedForAnyAgent) {
  AddMatches(db(), kAgent, {1, 1, 1});
  AddMatches(db(), "OTHER", {1, 1}, 10);
  // The agent's second row already stands as out_id, though for another agent.
  db().Query(
      "insert into ct_grade_core (agent_id, out_id, out_sub_id) "
      "select 'OTHER', idx, 1 from player_grade where plgr_gameid = 'm1'");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0);
  ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
  // The filter leaves out the row planted for OTHER. Had m1 been copied again for this agent, it
  // would show up between m0 and m2.
  EXPECT_EQ(db().Query("select game_id from ct_grade_core where agent_id = " + SqlText(kAgent) +
                       " order by out_id"),
            (Rows{{"m0"}, {"m2"}}));
}

TEST_F(CopyTest, FindsPendingRowsFromTheLowestIdxOn) {
  AddMatches(db(), kAgent, {2});
  // The lowest idx becomes -2147483648, the smallest signed 32-bit integer, and the next one
  // -2147483647. A search that started from 0 or 1 would miss both rows.
  db().Query(
      "update player_grade set idx = idx - (select min(idx) from player_grade) - 2147483648");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
  EXPECT_EQ(db().Query("select out_id, out_sub_id from ct_grade_core order by out_id"),
            (Rows{{"-2147483648", "1"}, {"-2147483647", "2"}}));
}

// The agent's rows are looked at in three parts of their span of idx: a row
// is found pending wherever it lies.
TEST_F(CopyTest, ARunFindsTheRowsTheTargetLostWhereverTheyLie) {
  struct Case {
    const char* name;
    int rows;
    // With evenly spaced idx, nine rows split into places 1 to 3, 4 to 6 and 7 to 9, so 3, 4, 6
    // and 7 are the rows next to the two joins.
    std::vector<int> places;  // from 1, of the rows
  } cases[] = {
      {"the first", 9, {1}},
      {"the last", 9, {9}},
      {"on either side of where the parts meet", 9, {3, 4, 6, 7}},
      {"all", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // Two rows leave the middle part empty.
      {"the second of two", 2, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), kAgent, std::vector<int>(static_cast<size_t>(c.rows), 1));
    ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
    // Only the target loses rows here. The source keeps its order, so a place still means the same
    // row after earlier deletions.
    for (int place : c.places) {
      db().Query(
          "delete from ct_grade_core where out_id = (select idx from player_grade "
          "order by idx limit " +
          std::to_string(place - 1) + ", 1)");
    }
    ProcessResult run = ToolRun(db(), kAgent).Run();
    ExpectLines(
        run, {"<summary " + std::to_string(c.places.size()) + " 0>", "the data source is empty!"});
    // The comparison yields 1 when no out_id repeats. A null out_id would fail it as well, since
    // count(distinct) skips nulls.
    EXPECT_EQ(db().Value("select count(distinct out_id) = count(*) from ct_grade_core"), "1");
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), std::to_string(c.rows));
  }
}

// A batch is read in two halves that join up at the first half's last row,
// also when whole matches copied before lie among its rows; its matches of 7
// rows go on across the join.
TEST_F(CopyTest, ABatchAmongMatchesCopiedBeforeIsRankedAsOne) {
  // The kept ranges cover whole matches of 7 rows: 400 to 413 are matches 58 and 59, 603 to 616
  // are matches 87 and 88, and the last condition keeps rows 1 to 7, 22 to 28 and so on. Cutting
  // into a match would leave part of it copied, which is a different case.
  struct Case {
    const char* name;
    int matches;
    const char* kept;  // the places (n, from 1) of the rows that stay copied
  } cases[] = {
      // The second half, short, begins 14 rows before the first one ends.
      {"inside the first half", 100, "n between 400 and 413"},
      {"inside the second half", 200, "n between 603 and 616"},
      {"every third", 200, "(n - 1) div 7 % 3 = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), kAgent, std::vector<int>(c.matches, 7));
    ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
    db().Query(
        "delete from ct_grade_core where out_id not in (select idx from (select idx, "
        "row_number() over (order by idx) n from player_grade) x where " +
        std::string(c.kept) + ")");
    ProcessResult run = ToolRun(db(), kAgent).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    // CountCopies works out each row's place from the source alone, so a rank that started afresh
    // at the join would be counted as misplaced even though every row was copied once.
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(7 * c.matches));
  }
}

TEST_F(CopyTest, NullOutIdDoesNotHideThePendingRows) {
  AddMatches(db(), kAgent, {2});
  // In SQL, "not in" over a set that holds a null is never true, so a search written that way
  // would find no pending row at all.
  db().Query("insert into ct_grade_core (agent_id, out_id) values ('someone', null)");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core where out_id is not null"), "2");
}

TEST_F(CopyTest, StoresHostileTextsExactly) {
  const std::string texts[] = {
      "it's",
      "back\\slash",
      "\"dq\"",
      "x' or '1'='1",
      "🐉 dragon",
      "表情😀",
      "; drop table t; --",
      // Characters whose code point ends in a byte from D8 to DB.
      "Ølaf ヘ Ùn ǘ",
  };
  for (const std::string& agent : texts) {
    SCOPED_TRACE(agent);
    // The agent's text serves as id, game, room and nickname at once. The room type takes its
    // first 16 bytes: only the plain ASCII "; drop table t; --" is longer, so no character is
    // split. A longer multibyte text added here could be cut inside a character. The row of
    // 'other' must stay uncopied.
    db().Query(
        "delete from player_grade; delete from ct_grade_core;"
        "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, "
        "plgr_ownerid, plgr_roomtype, plgr_createtime, plgr_gameinfo1) values (" +
        SqlText(agent) + "," + SqlText(agent) + "," + SqlText(agent) + ",1," +
        SqlText(agent.substr(0, 16)) + ",'2024-01-02 03:04:05'," +
        SqlText("{\"playerlist\":[[" + JsonString(agent) + ",1,2,3]]}") +
        "), ('other', 'g', 'r', 1, 't', '2024-01-02 03:04:05', null)");
    ProcessResult run = ToolRun(db(), agent).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    // hex compares bytes, where a plain "=" could let the collation pass texts that differ in case
    // or trailing blanks. The single expected row also shows that the row of 'other' was left
    // alone.
    EXPECT_EQ(db().Query("select hex(g.agent_id) = hex(p.plgr_agentid), "
                         "hex(g.game_id) = hex(p.plgr_gameid), "
                         "hex(g.room_code) = hex(p.plgr_roomcode), "
                         "hex(g.room_type) = hex(p.plgr_roomtype), "
                         "hex(g.nick_name) = hex(p.plgr_agentid) "
                         "from ct_grade_core g join player_grade p on p.idx = g.out_id"),
              (Rows{{"1", "1", "1", "1", "1"}}));
  }
}

}  // namespace
}  // namespace grade_migrate::testing
