// The mending of wrong copies that the operations guide gives (delete the
// copies that --verify names, run again), and the columns of the match key,
// each of which ends a match where it changes, in a fresh copy and in one
// copied again.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "integration/rank_repair_fixtures.h"

namespace grade_migrate::testing {
namespace {

using RankRepairTest = RankRepairFixture;

// The count and the idx that a --verify report gives for kind.
struct Listed {
  long count = -1;
  std::vector<long> idx;  // in ascending order
};

Listed ListedUnder(const std::string& report, const std::string& kind) {
  Listed listed;
  const std::regex line(kind + R"(: (\d+)(?: \(idx ([0-9, ]*)\))?)");
  for (const std::string& text : ConsoleLines(report)) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    listed.count = std::stol(match[1].str());
    const std::string list = match[2].str();
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(", ", at);
      if (end == std::string::npos) end = list.size();
      listed.idx.push_back(std::stol(list.substr(at, end - at)));
      at = end + 2;
    }
  }
  std::sort(listed.idx.begin(), listed.idx.end());
  return listed;
}

std::vector<long> Numbers(const std::vector<std::string>& idx) {
  std::vector<long> numbers;
  for (const std::string& i : idx) numbers.push_back(std::stol(i));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(RankRepairTest, CopiesThatVerifyNamesAreMendedByDeletingThemAndRunningAgain) {
  const Layout layout = AddRowsAndCopy(db());
  if (HasFailure()) return;
  // Twenty copies made wrong in the middle of their matches: twelve ranks
  // and eight nicknames.
  const std::vector<std::string> wrong =
      IdxAt(layout, MiddleRowsBefore(layout, layout.idx.size(), 20));
  ASSERT_EQ(wrong.size(), 20u);
  const std::vector<std::string> ranks(wrong.begin(), wrong.begin() + 12);
  const std::vector<std::string> players(wrong.begin() + 12, wrong.end());
  db().Query("update ct_grade_core set out_sub_id = out_sub_id + 1 where out_id in (" +
             Joined(ranks) + "); update ct_grade_core set nick_name = 'someone else' " +
             "where out_id in (" + Joined(players) + ")");

  ProcessResult verify = ToolRun(db(), kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(verify.exit_status, 1) << verify.out;
  const Listed wrong_rank = ListedUnder(verify.out, "wrong rank");
  const Listed wrong_player = ListedUnder(verify.out, "wrong player details");
  EXPECT_EQ(wrong_rank.count, 12) << verify.out;
  EXPECT_EQ(wrong_rank.idx, Numbers(ranks)) << verify.out;
  EXPECT_EQ(wrong_player.count, 8) << verify.out;
  EXPECT_EQ(wrong_player.idx, Numbers(players)) << verify.out;

  std::vector<std::string> listed;
  for (const Listed& kind : {wrong_rank, wrong_player}) {
    for (long i : kind.idx) listed.push_back(std::to_string(i));
  }
  DeleteCopies(db(), listed);
  ExpectCopied(ToolRun(db(), kAgent).Run(), listed.size());
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(layout.idx.size()));
  ExpectVerified(db(), layout.idx.size());
}

// The key of a row of the match-key table: "NULL" is SQL NULL.
struct Key {
  std::string game = "g";
  std::string room = "r";
  std::string owner = "5";
  std::string time = "2024-05-06 07:08:09";
};

std::string SqlValue(const std::string& value) { return value == "NULL" ? value : SqlText(value); }

// Two adjacent matches that differ in one column of the key only rank as two;
// equal keys throughout rank as one.
TEST_F(RankRepairTest, AMatchEndsWhereAnyColumnOfItsKeyChanges) {
  const std::string later = "2024-05-06 07:08:10";
  const std::string ranks = "select group_concat(out_sub_id order by out_id) from ct_grade_core";
  struct Case {
    const char* name;
    std::vector<Key> rows;  // in idx order
    std::string ranks;      // out_sub_id of the rows, in idx order
  } cases[] = {
      {"creation time", {{}, {}, {.time = later}, {.time = later}}, "1,2,1,2"},
      {"owner", {{}, {}, {.owner = "6"}, {.owner = "6"}}, "1,2,1,2"},
      {"room code", {{}, {}, {.room = "s"}, {.room = "s"}}, "1,2,1,2"},
      {"game", {{}, {}, {.game = "h"}, {.game = "h"}}, "1,2,1,2"},
      {"one key throughout", {{}, {}, {}, {}}, "1,2,3,4"},
      {"a NULL owner", {{}, {.owner = "NULL"}, {}, {}}, "1,1,1,2"},
      {"a match that another one splits", {{}, {}, {.game = "h"}, {}}, "1,2,1,1"},
  };
  const struct {
    const char* name;
    std::vector<size_t> rows;  // positions in idx order
  } deletions[] = {
      {"the last row", {3}},
      {"the second and third rows", {1, 2}},
      {"the second row of each match", {1, 3}},
  };
  for (const Case& c : cases) {
    for (const auto& deletion : deletions) {
      SCOPED_TRACE(std::string(c.name) + ", deleting " + deletion.name);
      std::string values;
      for (const Key& key : c.rows) {
        values += std::string(values.empty() ? "" : ",") + "(" + SqlText(kAgent) + "," +
                  SqlValue(key.game) + "," + SqlValue(key.room) + "," + SqlValue(key.owner) + "," +
                  SqlValue(key.time) + "," + SqlText(GameInfo(key.game, 4)) + ")";
      }
      db().Query(
          "delete from ct_grade_core; delete from player_grade; insert into player_grade "
          "(plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, plgr_createtime, "
          "plgr_gameinfo1) values " +
          values);
      const Layout layout = ReadLayout(db());

      ExpectCopied(ToolRun(db(), kAgent).Run(), c.rows.size());
      EXPECT_EQ(db().Value(ranks), c.ranks);
      EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(c.rows.size()));

      DeleteCopies(db(), IdxAt(layout, deletion.rows));
      ExpectCopied(ToolRun(db(), kAgent).Run(), deletion.rows.size());
      EXPECT_EQ(db().Value(ranks), c.ranks);
      EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(c.rows.size()));
      ExpectVerified(db(), c.rows.size());
    }
  }
}

}  // namespace
}  // namespace grade_migrate::testing
