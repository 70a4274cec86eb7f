// The player details of each row, decoded from its game information.
#include <gtest/gtest.h>

#include "integration/grade_fixtures.h"

namespace grade_migrate::testing {
namespace {

using GameInfoTest = DatabaseTest;

// Inserts one row of its own match for each document, in order.
void AddRows(const TestDatabase& db, const std::vector<std::string>& documents) {
  std::string sql;
  for (size_t i = 0; i < documents.size(); ++i) {
    sql +=
        "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
        "plgr_createtime, plgr_gameinfo1) values (" +
        SqlText(kAgent) + ", 'g" + std::to_string(i) + "', 'r', 1, '2024-01-02 03:04:05', " +
        SqlText(documents[i]) + ");";
  }
  db.Query(sql);
}

TEST_F(GameInfoTest, WritesThePlayerWhenFoundAndTheDefaultsWhenNot) {
  AddRows(db(), {
                    R"({"playerlist":[["Ann 🐉",120,"x",7001]]})",
                    R"({"playerlist":[]})",
                    R"({"PlayerList":[["x",1,2,3]]})",
                    R"({"playerlist":[[12.50,"0x78",null,"42"]]})",
                    R"({"playerlist":[[true,1.2e2,"",-5]]} trailing)",
                    "",
                });
  // Element 2 of the fourth document is null, which fails its row even though
  // it is never used: the first pass copies the three rows before it, the
  // second copies none.
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  ExpectLines(run, {"EJsonCastException: Cannot cast Object into String",
                    "EJsonCastException: Cannot cast Object into String",
                    "stopped: 1 pass in a row failed without copying a row (success: 3, "
                    "failed: 2, at idx " +
                        db().Value("select idx from player_grade where plgr_gameid = 'g3'") + ")"});
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "3");
  db().Query(
      "update player_grade set plgr_gameinfo1 = "
      "'{\"playerlist\":[[12.50,\"0x78\",3,\"42\"]]}' where plgr_gameid = 'g3'");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(db().Query("select game_id, nick_name, player_core, player_id, is_done "
                       "from ct_grade_core order by out_id"),
            (Rows{{"g0", "Ann 🐉", "120", "7001", "1"},
                  {"g1", "", "0", "0", "0"},
                  {"g2", "", "0", "0", "0"},
                  {"g3", "12.5", "120", "42", "1"},
                  {"g4", "true", "120", "-5", "1"},
                  {"g5", "", "0", "0", "0"}}));
}

TEST_F(GameInfoTest, MalformedInformationFailsItsRowAfterTheRowsBeforeIt) {
  AddRows(db(), {
                    GameInfo("a", 2),
                    GameInfo("b", 2),
                    "{\"playerlist\":[[\"x\",1,2,3]\n,\n#]}",
                    GameInfo("d", 2),
                });
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "2"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  ExpectLines(run, {"EJsonParserException: Expected value but found invalid symbol (1, 31)",
                    "EJsonParserException: Expected value but found invalid symbol (1, 31)",
                    "EJsonParserException: Expected value but found invalid symbol (1, 31)",
                    "stopped: 2 passes in a row failed without copying a row (success: 2, "
                    "failed: 3, at idx " +
                        db().Value("select idx from player_grade where plgr_gameid = 'g2'") + ")"});
  EXPECT_EQ(db().Query("select game_id, nick_name from ct_grade_core order by out_id"),
            (Rows{{"g0", "a-p1"}, {"g1", "b-p1"}}));
}

TEST_F(GameInfoTest, EachRowOfAMatchIsDecodedFromItsOwnText) {
  // One match of five rows whose texts are not all the same: each row's
  // player comes from its own text, NULL and an empty text included.
  const std::string first = R"({"playerlist":[["a1",1,"x",11],["a2",2,"x",12],["a3",3,"x",13]]})";
  const std::string other = R"({"playerlist":[["b1",4,"x",21],["b2",5,"x",22],["b3",6,"x",23]]})";
  std::string sql;
  for (const std::string& text : {SqlText(first), SqlText(other), SqlText(first),
                                  std::string("null"), SqlText(first), SqlText("")}) {
    sql +=
        "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
        "plgr_createtime, plgr_gameinfo1) values (" +
        SqlText(kAgent) + ", 'g', 'r', 1, '2024-01-02 03:04:05', " + text + ");";
  }
  db().Query(sql);
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(
      db().Query("select out_sub_id, nick_name, player_id from ct_grade_core order by out_id"),
      (Rows{{"1", "a1", "11"},
            {"2", "b2", "22"},
            {"3", "a3", "13"},
            {"4", "", "0"},
            {"5", "", "0"},
            {"6", "", "0"}}));
}

// Documents of tens of KB: a batch is read in pieces of a few hundred KB,
// one after another, and the matches that a piece ends within rank on
// across the join, whatever their size.
TEST_F(GameInfoTest, LargeInformationIsRankedAcrossThePiecesOfItsBatch) {
  std::vector<int> sizes;
  for (int k = 0; k < 60; ++k) sizes.push_back(3 + k % 6);
  AddMatches(db(), kAgent, sizes);
  db().Query(
      "alter table player_grade modify plgr_gameinfo1 mediumtext;"
      "update player_grade set plgr_gameinfo1 = "
      "concat('{\"pad\":\"', repeat('x', 60000), '\",', substring(plgr_gameinfo1, 2))");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  const std::string rows = db().Value("select count(*) from player_grade");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core g join player_grade p "
                       "on p.idx = g.out_id where g.out_sub_id = p.plgr_playerid and "
                       "g.nick_name = concat(p.plgr_gameid, '-p', p.plgr_playerid)"),
            rows);
}

}  // namespace
}  // namespace grade_migrate::testing
