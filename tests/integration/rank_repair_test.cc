// Copies taken back out of ct_grade_core and copied again: a row's rank is its
// place among all of the agent's rows of its match, whether the rows before it
// are copied or pending, and wherever the passes of the run that copies it
// again begin and end. Also the mending of wrong copies that the operations
// guide gives: delete the copies that --verify names, run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;

constexpr seconds kWaitLimit(60);
// The size of the long match of AddRows, longer than two batches.
constexpr size_t kLongMatch = 2500;

// A match of the agent: the position of its first row among the agent's rows
// in idx order (from 0), and its number of rows.
struct Match {
  size_t first;
  size_t size;
};

// The agent's rows as AddRows lays them out.
struct Layout {
  std::vector<std::string> idx;  // in idx order
  std::vector<Match> matches;    // in idx order
};

// Reads the agent's rows and cuts them into matches: no two adjacent matches
// of the fixtures share a game, so a match is a run of rows with one game.
Layout ReadLayout(const TestDatabase& db) {
  Layout layout;
  std::string game;
  for (const auto& row : db.Query(
           "select idx, plgr_gameid from player_grade where plgr_agentid = " + SqlText(kAgent) +
           " order by idx")) {
    if (layout.matches.empty() || row.at(1) != game) {
      layout.matches.push_back({layout.idx.size(), 0});
      game = row.at(1);
    }
    ++layout.matches.back().size;
    layout.idx.push_back(row.at(0));
  }
  return layout;
}

// About 6,400 rows of the agent: matches of 1 to 8 players with rows of
// another agent between them, then matches of 12, kLongMatch and 30 rows, then
// short ones again, whose keys are those of the first ones: a match far from
// another of the same key counts from 1 again.
Layout AddRows(const TestDatabase& db) {
  AddManyMatches(db, kAgent, "OTHER", 2400, 11);
  AddMatches(db, kAgent, {12, static_cast<int>(kLongMatch), 30});
  AddManyMatches(db, kAgent, "OTHER", 1500, 12);
  return ReadLayout(db);
}

// first, first + step, ... up to last.
std::vector<size_t> Span(size_t first, size_t last, size_t step = 1) {
  std::vector<size_t> values;
  for (size_t v = first; v <= last; v += step) values.push_back(v);
  return values;
}

// The positions of the rows at places (from 1) of each match of at least
// min_size rows; places gets the match's size.
std::vector<size_t> InEachMatch(const Layout& layout, size_t min_size,
                                const std::function<std::vector<size_t>(size_t)>& places) {
  std::vector<size_t> positions;
  for (const Match& match : layout.matches) {
    if (match.size < min_size) continue;
    for (size_t place : places(match.size)) positions.push_back(match.first + place - 1);
  }
  return positions;
}

// The positions of the rows at places (from 1) of the long match.
std::vector<size_t> InTheLongMatch(const Layout& layout, const std::vector<size_t>& places) {
  auto match = std::find_if(layout.matches.begin(), layout.matches.end(),
                            [](const Match& m) { return m.size == kLongMatch; });
  EXPECT_NE(match, layout.matches.end());
  if (match == layout.matches.end()) return {};
  std::vector<size_t> positions;
  for (size_t place : places) positions.push_back(match->first + place - 1);
  return positions;
}

// The middle row of each match of at least three rows that ends before
// position end, count of them spread evenly.
std::vector<size_t> MiddleRowsBefore(const Layout& layout, size_t end, size_t count) {
  std::vector<size_t> middles;
  for (size_t position :
       InEachMatch(layout, 3, [](size_t size) { return std::vector<size_t>{size / 2 + 1}; })) {
    if (position < end) middles.push_back(position);
  }
  EXPECT_GE(middles.size(), count);
  std::vector<size_t> picked;
  for (size_t i = 0; i < count && !middles.empty(); ++i) {
    picked.push_back(middles[i * middles.size() / count]);
  }
  return picked;
}

std::vector<std::string> IdxAt(const Layout& layout, const std::vector<size_t>& positions) {
  std::vector<std::string> idx;
  for (size_t position : positions) idx.push_back(layout.idx.at(position));
  return idx;
}

std::string Joined(const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& value : values) list += (list.empty() ? "" : ", ") + value;
  return list;
}

// Deletes the copies of the source rows idx; each must be there once.
void DeleteCopies(const TestDatabase& db, const std::vector<std::string>& idx) {
  ASSERT_FALSE(idx.empty());
  EXPECT_EQ(db.Value("delete from ct_grade_core where out_id in (" + Joined(idx) +
                     "); select row_count()"),
            std::to_string(idx.size()));
}

// Expects a run that copied rows rows and ended with nothing left.
void ExpectCopied(const ProcessResult& run, size_t rows) {
  EXPECT_EQ(run.exit_status, 0) << run.out;
  const std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines.back(), "the data source is empty!");
  const std::string& last_pass = lines[lines.size() - 2];
  EXPECT_TRUE(last_pass.ends_with("---->success: " + std::to_string(rows) + ", failed: 0"))
      << run.out;
}

// Expects --verify to find the agent's rows rows copied and every one right.
void ExpectVerified(const TestDatabase& db, size_t rows) {
  ProcessResult verify = ToolRun(db, kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(verify.exit_status, 0) << verify.out;
  const std::vector<std::string> lines = ConsoleLines(verify.out);
  ASSERT_GE(lines.size(), 2u) << verify.out;
  EXPECT_EQ(lines[0], "rows checked: " + std::to_string(rows)) << verify.out;
  EXPECT_EQ(lines[1], "rows that match: " + std::to_string(rows)) << verify.out;
}

// Copies the rows of AddRows; what the copy came to is checked.
Layout AddRowsAndCopy(const TestDatabase& db) {
  Layout layout = AddRows(db);
  ProcessResult run = ToolRun(db, kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(CountCopies(db, kAgent), AllCopiedOnce(layout.idx.size()));
  return layout;
}

class RankRepairTest : public DatabaseTest {};

struct DeletionCase {
  const char* name;
  // The positions among the agent's rows whose copies are deleted.
  std::function<std::vector<size_t>(const Layout&)> rows;
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class RankRepairDeletionTest : public RankRepairTest,
                               public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(RankRepairDeletionTest, CopiesTheRowsAgainWithTheRanksOfTheirMatches) {
  const Layout layout = AddRowsAndCopy(db());
  if (HasFailure()) return;
  const std::vector<std::string> deleted = IdxAt(layout, GetParam().rows(layout));
  DeleteCopies(db(), deleted);
  ExpectCopied(ToolRun(db(), kAgent).Run(), deleted.size());
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(layout.idx.size()));
  ExpectVerified(db(), layout.idx.size());
}

INSTANTIATE_TEST_SUITE_P(
    RankRepair, RankRepairDeletionTest,
    ::testing::Values(
        DeletionCase{"OneRowFromTheMiddleOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 3,
                                          [](size_t n) { return std::vector<size_t>{n / 2 + 1}; });
                     }},
        DeletionCase{"AllButTheEndsOfEachMatchOfFiveOrMore",
                     [](const Layout& l) {
                       return InEachMatch(l, 5, [](size_t n) { return Span(2, n - 1); });
                     }},
        DeletionCase{"TheLastRowOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 2, [](size_t n) { return std::vector<size_t>{n}; });
                     }},
        DeletionCase{"TheFirstRowOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 1, [](size_t) { return std::vector<size_t>{1}; });
                     }},
        // The first copy's passes ended at or before the agent's 1000th and
        // 2000th rows.
        DeletionCase{"RowsAroundTheEndsOfTheFirstCopysPasses",
                     [](const Layout&) {
                       std::vector<size_t> rows = Span(990, 1010);
                       for (size_t r : Span(1990, 2010)) rows.push_back(r);
                       return rows;
                     }},
        // 2,501 rows from the short matches into the long one: the second
        // copy's passes end inside them.
        DeletionCase{"MoreThanTwoBatchesInARow", [](const Layout&) { return Span(1500, 4000); }},
        DeletionCase{"RowsOfTheLongMatchAroundItsThousandth",
                     [](const Layout& l) {
                       return InTheLongMatch(l, {2, 500, 999, 1000, 1001, 1002, 1500, 2000, 2001,
                                                 kLongMatch - 1, kLongMatch});
                     }},
        DeletionCase{"ABatchAndAHalfOfTheLongMatch",
                     [](const Layout& l) { return InTheLongMatch(l, Span(700, 2199)); }},
        DeletionCase{"EverySeventhRow",
                     [](const Layout& l) { return Span(3, l.idx.size() - 1, 7); }},
        DeletionCase{"EveryThirdRow",
                     [](const Layout& l) { return Span(1, l.idx.size() - 1, 3); }}),
    [](const ::testing::TestParamInfo<DeletionCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(RankRepairTest, RowsDeletedWhileARunGoesOnAreCopiedAgainWithTheirRanks) {
  const Layout layout = AddRows(db());
  ASSERT_GT(layout.idx.size(), 5800u);
  // The run sleeps in the write of a pass that begins past the agent's
  // 4800th row, so the rows before the 4000th are copied by then.
  SlowRow(db(), layout.idx[5800], 3);
  auto run = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, kWaitLimit));
  DeleteCopies(db(), IdxAt(layout, MiddleRowsBefore(layout, 4000, 30)));
  std::optional<ProcessResult> done = run->WaitFor(kWaitLimit);
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  db().Query("drop trigger slow");

  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(layout.idx.size()));
  ExpectVerified(db(), layout.idx.size());
}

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
