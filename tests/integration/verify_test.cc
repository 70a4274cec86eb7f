// --verify against the real server: a clean copy, copies changed after the
// fact, rows still pending, and the rows an earlier copy ranked wrong where
// its passes split a match.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/check_verify_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

// The report of a run whose rows all match.
std::vector<std::string> CleanReport(long checked, long pending) {
  return {"rows checked: " + std::to_string(checked),
          "rows that match: " + std::to_string(checked),
          "wrong rank: 0",
          "wrong player details: 0",
          "another column differs: 0",
          "out_id present more than once: 0",
          "out_id without a source row: 0",
          "rows still pending: " + std::to_string(pending)};
}

using VerifyTest = DatabaseTest;

TEST_F(VerifyTest, ACleanCopyMatchesAcrossBatchesAndPasses) {
  // A match of six across the copy's first pass boundary and across the
  // verifier's first batch (its 1001st row is the match's third), rows of
  // another agent inside a match, and keys the server compares: a NULL room
  // breaks a run, a room code in other letter case does not.
  AddMatches(db(), kAgent, std::vector<int>(998, 1));
  AddMatches(db(), kAgent, {6}, 998);
  AddManyMatches(db(), kAgent, "OTHER", 1200, 7);
  AddMatches(db(), kAgent, {3, 3}, 5000);
  db().Query(
      "update player_grade set plgr_roomcode = null where plgr_gameid = 'm5000' and "
      "plgr_playerid = 2; update player_grade set plgr_roomcode = 'ROOM7' where plgr_gameid = "
      "'m5001' and plgr_playerid = 2");
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  const long rows = std::stol(
      db().Value("select count(*) from player_grade where plgr_agentid = " + SqlText(kAgent)));
  ASSERT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(rows));
  // The copy's ranks of the two small matches: the NULL row and the one after
  // it restart the run; the other letter case keeps it.
  EXPECT_EQ(db().Query("select group_concat(g.out_sub_id order by g.out_id) from ct_grade_core g "
                       "join player_grade p on p.idx = g.out_id where p.plgr_gameid in "
                       "('m5000', 'm5001') group by p.plgr_gameid order by p.plgr_gameid"),
            (Rows{{"1,1,1"}, {"1,2,3"}}));

  const Rows before = TableChecksums(db());
  for (const char* locale : {"C.UTF-8", "fi_FI.UTF-8"}) {
    SCOPED_TRACE(locale);
    ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Env({{"LC_ALL", locale}}).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    ExpectLines(run, CleanReport(rows, 0));
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(TableChecksums(db()), before);
}

TEST_F(VerifyTest, ChecksEachRowOnceWhereverTheHalvesAndBatchesEnd) {
  // A batch is read as two halves of 501 rows that meet at one row, and the
  // next batch begins at the last row of the one before. The agent's rows
  // number about one of those ends, with a match of four across the first
  // half's end, or ending the rows when there are fewer.
  for (int rows : {500, 501, 502, 503, 1000, 1001, 1002, 1502}) {
    SCOPED_TRACE(rows);
    db().Query("delete from ct_grade_core; delete from player_grade");
    const int match_end = std::min(rows, 502);
    std::vector<int> sizes(match_end - 4, 1);
    sizes.push_back(4);
    sizes.resize(sizes.size() + (rows - match_end), 1);
    AddMatches(db(), kAgent, sizes);
    ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
    ASSERT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(rows));
    ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    ExpectLines(run, CleanReport(rows, 0));
  }
}

TEST_F(VerifyTest, NamesTheIdxOfEachKindOfDifference) {
  AddMatches(db(), kAgent, {3, 3, 2, 4});
  AddMatches(db(), "OTHER", {2}, 10);
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  const std::vector<std::string> idx = AgentIdx(db());
  ASSERT_EQ(idx.size(), 12u);
  auto at = [&](int place) { return idx[place]; };
  db().Query(
      // A rank.
      "update ct_grade_core set out_sub_id = 3 where out_id = " + at(1) +
      ";"
      // Player details: a nickname, and a flag whose player is there.
      "update ct_grade_core set nick_name = 'someone else' where out_id = " +
      at(4) + "; update ct_grade_core set is_done = 0 where out_id = " + at(5) +
      ";"
      // Other columns: a text, a date, a constant left NULL.
      "update ct_grade_core set room_code = 'room8' where out_id = " +
      at(6) +
      "; update ct_grade_core set create_time = create_time + interval 1 second where out_id = " +
      at(8) + "; update ct_grade_core set room_card = null where out_id = " + at(9) +
      ";"
      // A copy twice over, the same both times, which only a plain index
      // of out_id lets in.
      "alter table ct_grade_core drop index ct_grade_core_out_id, add index ct_grade_core_out_id "
      "(out_id);"
      "insert into ct_grade_core (agent_id, game_id, player_id, nick_name, player_core, "
      "room_code, room_type, room_card, owner_id, owner_card, create_time, makewar_time, "
      "over_time, is_done, out_id, out_sub_id) select agent_id, game_id, player_id, nick_name, "
      "player_core, room_code, room_type, room_card, owner_id, owner_card, create_time, "
      "makewar_time, over_time, is_done, out_id, out_sub_id from ct_grade_core where out_id = " +
      at(10) +
      ";"
      // Copies of the agent whose source row is not the agent's, or none.
      "insert into ct_grade_core (agent_id, out_id, out_sub_id) values (" +
      SqlText(kAgent) + ", 999999, 1), (" + SqlText(kAgent) + ", null, 1), (" + SqlText(kAgent) +
      ", (select min(idx) from player_grade where plgr_agentid = 'OTHER'), 1)");
  const std::string other =
      db().Value("select min(idx) from player_grade where plgr_agentid = 'OTHER'");
  ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(run.exit_status, 1);
  ExpectLines(run, {"rows checked: 12", "rows that match: 5", "wrong rank: 1 (idx " + at(1) + ")",
                    "wrong player details: 2 (idx " + at(4) + ", " + at(5) + ")",
                    "another column differs: 3 (idx " + at(6) + ", " + at(8) + ", " + at(9) +
                        "; columns create_time, room_card, room_code)",
                    "out_id present more than once: 1 (idx " + at(10) + ")",
                    "out_id without a source row: 3 (idx NULL, " + other + ", 999999)",
                    "rows still pending: 0"});
}

TEST_F(VerifyTest, RowsStillPendingAreCountedAndNoDifference) {
  AddMatches(db(), kAgent, {2, 3});
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  AddMatches(db(), kAgent, {4}, 10);
  // A copy taken back: its row is pending again.
  db().Query("delete from ct_grade_core where out_id = (select min(idx) from player_grade)");
  ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  ExpectLines(run, CleanReport(4, 5));
}

TEST_F(VerifyTest, FindsTheRowsOfAMatchThatAnEarlierCopyRankedAgainAtAPassBoundary) {
  // The match of five runs across the first 1000 rows. An earlier copy
  // copied its first two rows in the first pass and began again at rank 1
  // in the second, taking the players of those ranks.
  AddMatches(db(), kAgent, std::vector<int>(998, 1));
  AddMatches(db(), kAgent, {5, 1}, 998);
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  const std::vector<std::string> idx = AgentIdx(db());
  db().Query(
      "update ct_grade_core set out_sub_id = out_sub_id - 2, "
      "nick_name = concat(game_id, '-p', out_sub_id), player_core = 10 * out_sub_id, "
      "player_id = 1000 + out_sub_id where out_id in (" +
      idx[1000] + ", " + idx[1001] + ", " + idx[1002] + ")");
  ASSERT_EQ(db().Value("select group_concat(nick_name order by out_id) from ct_grade_core where "
                       "game_id = 'm998'"),
            "m998-p1,m998-p2,m998-p1,m998-p2,m998-p3");
  ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(run.exit_status, 1);
  const std::string wrong = idx[1000] + ", " + idx[1001] + ", " + idx[1002];
  ExpectLines(run,
              {"rows checked: 1004", "rows that match: 1001", "wrong rank: 3 (idx " + wrong + ")",
               "wrong player details: 3 (idx " + wrong + ")", "another column differs: 0",
               "out_id present more than once: 0", "out_id without a source row: 0",
               "rows still pending: 0"});
}

TEST_F(VerifyTest, GameInformationThatNoLongerDecodesIsAPlayerDifference) {
  AddMatches(db(), kAgent, {2});
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  const std::vector<std::string> idx = AgentIdx(db());
  db().Query("update player_grade set plgr_gameinfo1 = '{\"playerlist\": [' where idx = " + idx[1]);
  ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(run.exit_status, 1);
  ExpectLines(run, {"rows checked: 2", "rows that match: 1", "wrong rank: 0",
                    "wrong player details: 1 (idx " + idx[1] + ")", "another column differs: 0",
                    "out_id present more than once: 0", "out_id without a source row: 0",
                    "rows still pending: 0"});
}

TEST_F(VerifyTest, AFailureIsItsLineAndStatusOne) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string line;  // its beginning
  } cases[] = {
      {"no agent", {{"GRADE_MIGRATE_AGENT", ""}}, "ESettingsError: GRADE_MIGRATE_AGENT is not set"},
      {"a wrong password", {{"GRADE_MIGRATE_PWD", "not-the-password"}}, "EDatabaseError: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Env(c.env).Run();
    EXPECT_EQ(run.exit_status, 1);
    const std::vector<std::string> lines = ConsoleLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
  }
  db().Query("drop table ct_grade_core");
  ProcessResult run = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(std::regex_match(ConsoleLines(run.out).at(0),
                               OleLine("Table '" + db().name() + ".ct_grade_core' doesn't exist")))
      << run.out;
}

}  // namespace
}  // namespace grade_migrate::testing
