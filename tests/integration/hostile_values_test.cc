// Hostile values in every text column: stored byte for byte as read, or
// refused by the server with a failure line; never altered, never run as SQL.
#include <gtest/gtest.h>

#include <cstdio>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using HostileValuesTest = DatabaseTest;

const std::string kHostileTexts[] = {
    "x' or '1'='1",
    "'; drop table player_grade; -- ",
    "\\'; drop table ct_grade_core; #",
    "\") or 1=1 /*",
    "?",
    ":agent",
    "@gp := 1",
    "%_",
    "`idx`",
    "'",
    "\"",
    "''",
    "\\",
    "\\0\\n\\\\",
    "tab\there\r\nnext",
    "trailing  ",
    " leading",
    "🐉",
    "𝄞 clef",
    "表情😀",
    "\xEF\xBB\xBF"
    "bom",
    "e\xCC\x81",
    std::string(32, 'x'),
};

// The first count characters (code points) of UTF-8 text.
std::string FirstChars(const std::string& text, size_t count) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size(); ++end) {
    bool lead = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (lead && chars++ == count) break;
  }
  return text.substr(0, end);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    out += digits;
  }
  return out;
}

// text as a JSON string: quotes, backslashes and control characters escaped.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The texts of one source row; the nickname is the first player's.
struct RowTexts {
  std::string game, room, type, nick;
};

// text as an SQL expression that the client passes on byte for byte (it
// would drop the CR of a CR LF inside a string literal).
std::string SqlBytes(const std::string& text) {
  return "convert(x'" + Hex(text) + "' using utf8mb4)";
}

// Inserts the rows for agent, each a match of its own (its own time).
void AddRows(const TestDatabase& db, const std::string& agent, const std::vector<RowTexts>& rows) {
  std::string sql =
      "insert into player_grade (plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
      "plgr_roomtype, plgr_createtime, plgr_gameinfo1) values ";
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowTexts& r = rows[i];
    sql += std::string(i == 0 ? "" : ",") + "(" + SqlBytes(agent) + "," + SqlBytes(r.game) + "," +
           SqlBytes(r.room) + ",1," + SqlBytes(r.type) +
           ",timestamp '2024-01-02 03:04:05' + interval " + std::to_string(i) + " second," +
           SqlBytes("{\"playerlist\":[[" + JsonText(r.nick) + ",7,\"x\",9]]}") + ")";
  }
  db.Query(sql);
}

// Copies rows and expects every text of them stored exactly, in the source
// and in ct_grade_core, compared byte for byte.
void ExpectStoredExactly(const TestDatabase& db, const std::vector<RowTexts>& rows) {
  AddRows(db, kAgent, rows);
  ProcessResult run = ToolRun(db, kAgent).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  Rows stored = db.Query(
      "select hex(g.game_id), hex(g.room_code), hex(g.room_type), hex(g.nick_name), "
      "hex(p.plgr_gameid), hex(p.plgr_roomcode), hex(p.plgr_roomtype), g.is_done "
      "from ct_grade_core g join player_grade p on p.idx = g.out_id order by g.out_id");
  ASSERT_EQ(stored.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].game);
    const RowTexts& r = rows[i];
    EXPECT_EQ(stored[i],
              (std::vector<std::string>{Hex(r.game), Hex(r.room), Hex(r.type), Hex(r.nick),
                                        Hex(r.game), Hex(r.room), Hex(r.type), "1"}));
  }
}

TEST_F(HostileValuesTest, EveryTextColumnStoresExactlyWhatWasRead) {
  std::vector<RowTexts> rows;
  for (const std::string& text : kHostileTexts) {
    rows.push_back({text, text, FirstChars(text, 16), text});
  }
  // Each column at its full length in four-byte characters.
  rows.push_back({Repeat("😀", 32), Repeat("𝄞", 32), Repeat("🐉", 16), Repeat("😀", 64)});
  ExpectStoredExactly(db(), rows);
}

TEST_F(HostileValuesTest, TextsWithNulCharactersAreReadWhole) {
  std::vector<RowTexts> rows;
  for (const std::string& text : {std::string("a\0b", 3), std::string("\0", 1)}) {
    rows.push_back({text, text, text, text});
  }
  ExpectStoredExactly(db(), rows);
}

TEST_F(HostileValuesTest, AnyAgentTextSelectsOnlyThatAgentsRows) {
  // An environment variable cannot hold a NUL character, so neither can an agent.
  for (const std::string& agent : kHostileTexts) {
    SCOPED_TRACE(agent);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddRows(db(), agent, {{"g", "r", "t", "n"}});
    AddRows(db(), "other", {{"g", "r", "t", "n"}});
    ProcessResult run = ToolRun(db(), agent).Run();
    ExpectLines(run, {"<summary 1 0>", "the data source is empty!"});
    EXPECT_EQ(db().Query("select hex(agent_id) from ct_grade_core"), (Rows{{Hex(agent)}}));
  }
  EXPECT_EQ(db().Value("select count(*) from information_schema.tables "
                       "where table_schema = database() and table_name not in "
                       "('player_grade', 'ct_grade_core', 'grade_migrate_claim', "
                       "'grade_migrate_checkpoint')"),
            "0");
}

TEST_F(HostileValuesTest, AValueThatDoesNotFitIsRefusedNotCut) {
  struct Case {
    const char* name;
    std::string change;   // SQL run before the rows are added
    RowTexts row;         // the third row, which does not fit
    std::string message;  // the server's refusal, a regular expression
  } cases[] = {
      {"nickname too long",
       "",
       {"g", "r", "t", std::string(65, 'n')},
       "Data too long for column 'nick_name' at row 1"},
      {"game id too long",
       "alter table player_grade modify plgr_gameid varchar(200)",
       {std::string(33, 'g'), "r", "t", "n"},
       "Data too long for column 'game_id' at row 1"},
      {"a character the column's set lacks",
       "alter table ct_grade_core modify nick_name varchar(64) character set utf8mb3",
       {"g", "r", "t", "🐉"},
       R"(Incorrect string value: '\\xF0\\x9F\\x90\\x89' for column `[^`]+`\.`ct_grade_core`\.`nick_name` at row 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    if (!c.change.empty()) db().Query(c.change);
    AddRows(db(), kAgent, {{"g1", "r", "t", "a"}, {"g2", "r", "t", "b"}, c.row});
    ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
    EXPECT_EQ(run.exit_status, 1);
    std::vector<std::string> lines = ConsoleLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const std::regex refused = OleLine(c.message, ServerTag::kRequired);
    EXPECT_TRUE(std::regex_match(lines[0], refused)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], refused)) << lines[1];
    EXPECT_EQ(lines[2],
              "stopped: 1 pass in a row failed without copying a row (success: 2, failed: 2, "
              "at idx " +
                  db().Value("select max(idx) from player_grade") + ")");
    // The two rows before it as they were; nothing of it, not even cut.
    EXPECT_EQ(db().Query("select game_id, nick_name from ct_grade_core order by out_id"),
              (Rows{{"g1", "a"}, {"g2", "b"}}));
  }
}

}  // namespace
}  // namespace grade_migrate::testing
