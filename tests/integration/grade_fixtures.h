// Source rows for the integration tests, and what the tool should make of them.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_GRADE_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_GRADE_FIXTURES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/test_database.h"
#include "support/tool_run.h"

namespace grade_migrate::testing {

constexpr const char* kAgent = "AGENT000000000000000000000000001";

// text as a JSON string, quotes and backslashes escaped.
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Game information listing players "<game>-p1", "<game>-p2", ... with score
// 10 * place and id 1000 + place; at most eight, as in a real match.
inline std::string GameInfo(const std::string& game, int players) {
  std::string list;
  for (int place = 1; place <= std::min(players, 8); ++place) {
    if (place > 1) list += ",";
    list += "[\"" + game + "-p" + std::to_string(place) + "\"," + std::to_string(10 * place) +
            ",\"x\"," + std::to_string(1000 + place) + "]";
  }
  return "{\"round\":3,\"playerlist\":[" + list + "],\"rules\":{\"max\":[1,2,{\"a\":null}]}}";
}

// Inserts one match per entry of sizes, its rows on consecutive idx; match k
// is game "m<first+k>". Every row of a match carries the same game information.
inline void AddMatches(const TestDatabase& db, const std::string& agent,
                       const std::vector<int>& sizes, int first = 0) {
  std::string sql =
      "insert into player_grade (plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, "
      "plgr_ownerid, plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, "
      "plgr_gameinfo1) values ";
  bool first_row = true;
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::string game = "m" + std::to_string(first + static_cast<int>(k));
    for (int place = 1; place <= sizes[k]; ++place) {
      if (!first_row) sql += ",";
      first_row = false;
      sql += "(" + SqlText(agent) + "," + std::to_string(place) + ",'" + game +
             "','room7',42,'gold','2024-05-06 07:08:09','2024-05-06 07:09:10',"
             "'2024-05-06 07:30:00'," +
             SqlText(GameInfo(game, sizes[k])) + ")";
    }
  }
  db.Query(sql);
}

// Expects the run to have printed exactly these lines, where "<summary N M>"
// stands for a pass summary line with success N and failed M.
inline void ExpectLines(const ProcessResult& run, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), expected.size()) << run.out << run.err;
  static const std::regex kSummary(
      R"(\d{4}-\d\d-\d\d \d\d(.)\d\d\1\d\d---->success: (-?\d+), failed: (-?\d+))");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    if (expected[i].rfind("<summary ", 0) == 0) {
      ASSERT_TRUE(std::regex_match(lines[i], match, kSummary)) << lines[i];
      EXPECT_EQ("<summary " + match[2].str() + " " + match[3].str() + ">", expected[i]);
    } else {
      EXPECT_EQ(lines[i], expected[i]);
    }
  }
}

// Each test gets a database of its own on the test server.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerAvailable()) GTEST_SKIP() << "no test server: run scripts/test";
    db_ = std::make_unique<TestDatabase>();
  }
  const TestDatabase& db() const { return *db_; }

 private:
  std::unique_ptr<TestDatabase> db_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_GRADE_FIXTURES_H_
