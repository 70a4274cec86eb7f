// What the tests of copies taken back and copied again share: the agent's
// rows with a long match among others, the positions of rows to take back,
// and the checks that every row came back with its rank and that --verify
// agrees.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_RANK_REPAIR_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_RANK_REPAIR_FIXTURES_H_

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

constexpr std::chrono::seconds kRankWaitLimit(60);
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
inline Layout ReadLayout(const TestDatabase& db) {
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
inline Layout AddRows(const TestDatabase& db) {
  AddManyMatches(db, kAgent, "OTHER", 2400, 11);
  AddMatches(db, kAgent, {12, static_cast<int>(kLongMatch), 30});
  AddManyMatches(db, kAgent, "OTHER", 1500, 12);
  return ReadLayout(db);
}

// first, first + step, ... up to last.
inline std::vector<size_t> Span(size_t first, size_t last, size_t step = 1) {
  std::vector<size_t> values;
  for (size_t v = first; v <= last; v += step) values.push_back(v);
  return values;
}

// The positions of the rows at places (from 1) of each match of at least
// min_size rows; places gets the match's size.
inline std::vector<size_t> InEachMatch(const Layout& layout, size_t min_size,
                                       const std::function<std::vector<size_t>(size_t)>& places) {
  std::vector<size_t> positions;
  for (const Match& match : layout.matches) {
    if (match.size < min_size) continue;
    for (size_t place : places(match.size)) positions.push_back(match.first + place - 1);
  }
  return positions;
}

// The positions of the rows at places (from 1) of the long match.
inline std::vector<size_t> InTheLongMatch(const Layout& layout, const std::vector<size_t>& places) {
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
inline std::vector<size_t> MiddleRowsBefore(const Layout& layout, size_t end, size_t count) {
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

inline std::vector<std::string> IdxAt(const Layout& layout, const std::vector<size_t>& positions) {
  std::vector<std::string> idx;
  for (size_t position : positions) idx.push_back(layout.idx.at(position));
  return idx;
}

inline std::string Joined(const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& value : values) list += (list.empty() ? "" : ", ") + value;
  return list;
}

// Deletes the copies of the source rows idx; each must be there once.
inline void DeleteCopies(const TestDatabase& db, const std::vector<std::string>& idx) {
  ASSERT_FALSE(idx.empty());
  EXPECT_EQ(db.Value("delete from ct_grade_core where out_id in (" + Joined(idx) +
                     "); select row_count()"),
            std::to_string(idx.size()));
}

// Expects a run that copied rows rows and ended with nothing left.
inline void ExpectCopied(const ProcessResult& run, size_t rows) {
  EXPECT_EQ(run.exit_status, 0) << run.out;
  const std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines.back(), "the data source is empty!");
  const std::string& last_pass = lines[lines.size() - 2];
  EXPECT_TRUE(last_pass.ends_with("---->success: " + std::to_string(rows) + ", failed: 0"))
      << run.out;
}

// Expects --verify to find the agent's rows rows copied and every one right.
inline void ExpectVerified(const TestDatabase& db, size_t rows) {
  ProcessResult verify = ToolRun(db, kAgent).Args({"--verify"}).Run();
  EXPECT_EQ(verify.exit_status, 0) << verify.out;
  const std::vector<std::string> lines = ConsoleLines(verify.out);
  ASSERT_GE(lines.size(), 2u) << verify.out;
  EXPECT_EQ(lines[0], "rows checked: " + std::to_string(rows)) << verify.out;
  EXPECT_EQ(lines[1], "rows that match: " + std::to_string(rows)) << verify.out;
}

// Copies the rows of AddRows; what the copy came to is checked.
inline Layout AddRowsAndCopy(const TestDatabase& db) {
  Layout layout = AddRows(db);
  ProcessResult run = ToolRun(db, kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(CountCopies(db, kAgent), AllCopiedOnce(layout.idx.size()));
  return layout;
}

class RankRepairFixture : public DatabaseTest {};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_RANK_REPAIR_FIXTURES_H_
