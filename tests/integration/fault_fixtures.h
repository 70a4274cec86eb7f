// Helpers of the fault tests: the tool in the background, the server's view of
// its sessions, many matches, and the check that every row was copied once
// with the place it has in its match.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_FAULT_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_FAULT_FIXTURES_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/grade_fixtures.h"
#include "support/tool_run.h"

namespace grade_migrate::testing {

// Polls condition every poll until it holds or limit has passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// The sessions on db's database other than the asking one: id and state.
inline Rows Sessions(const TestDatabase& db) {
  return db.Query(
      "select id, coalesce(state, '') from information_schema.processlist "
      "where db = database() and id <> connection_id()");
}

// A run in its first pass looks for the agent's first pending row on its
// three connections at once: while another session holds ct_grade_core, all
// three wait there.
constexpr size_t kSessionsWaitingPerRun = 3;

// The ids of the sessions on db whose state starts with state.
inline std::vector<std::string> SessionsIn(const TestDatabase& db, const std::string& state) {
  std::vector<std::string> ids;
  for (const auto& row : Sessions(db)) {
    if (row.size() == 2 && row[1].rfind(state, 0) == 0) ids.push_back(row[0]);
  }
  return ids;
}

// The idx of the source row at place (from 1) in idx order, as an SQL
// expression for a fault trigger.
inline std::string RowAt(int place) {
  return "(select idx from player_grade order by idx limit " + std::to_string(place - 1) + ", 1)";
}

// A trigger named name that runs action (statements, each ending in ";")
// before the insert into ct_grade_core of the source row whose idx is idx
// (an SQL expression, which may go on with "and <condition>"): the fault a
// test injects into one row.
inline void AddRowTrigger(const TestDatabase& db, const std::string& name, const std::string& idx,
                          const std::string& action) {
  db.Query("delimiter $$\ncreate trigger " + name +
           " before insert on ct_grade_core for each row if new.out_id = " + idx + " then " +
           action + " end if$$\ndelimiter ;");
}

// Makes the insert of the source row idx fail with message (SQLSTATE 45000)
// until the trigger refuse is dropped.
inline void RefuseRow(const TestDatabase& db, const std::string& idx,
                      const std::string& message = "refused") {
  AddRowTrigger(db, "refuse", idx,
                "signal sqlstate '45000' set message_text = " + SqlText(message) + ";");
}

// Makes the insert of the source row idx sleep for seconds first, so that a
// test can act while the tool is inside a pass; the trigger is slow.
inline void SlowRow(const TestDatabase& db, const std::string& idx, int seconds) {
  AddRowTrigger(db, "slow", idx, "do sleep(" + std::to_string(seconds) + ");");
}

// Inserts matches of 1 to 8 players for agent until it has rows rows; match
// n is game "k<n>" with its own room, owner and time. Rows of other come
// between matches and now and then inside one, as when several agents'
// servers write at once. The sizes come from seed.
inline void AddManyMatches(const TestDatabase& db, const std::string& agent,
                           const std::string& other, int rows, unsigned seed) {
  std::mt19937 random(seed);
  const std::string head =
      "insert into player_grade (plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, "
      "plgr_ownerid, plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, "
      "plgr_gameinfo1) values ";
  std::string sql, values;
  int in_statement = 0;
  auto add = [&](const std::string& who, int place, int match, const std::string& info) {
    std::string time =
        "timestamp '2024-05-06 00:00:00' + interval " + std::to_string(match) + " second";
    values += std::string(values.empty() ? "" : ",") + "(" + SqlText(who) + "," +
              std::to_string(place) + ",'k" + std::to_string(match) + "','r" +
              std::to_string(match % 7) + "'," + std::to_string(match % 50) + ",'gold'," + time +
              "," + time + "," + time + "," + info + ")";
    if (++in_statement == 500) {
      sql += head + values + ";\n";
      values.clear();
      in_statement = 0;
    }
  };
  int match = 0;
  for (int added = 0; added < rows; ++match) {
    int size = std::min<int>(1 + static_cast<int>(random() % 8), rows - added);
    std::string info = SqlText(GameInfo("k" + std::to_string(match), size));
    for (int place = 1; place <= size; ++place, ++added) {
      add(agent, place, match, info);
      if (random() % 10 == 0) add(other, 1, -match - 1, "null");
    }
    if (random() % 4 == 0) add(other, 1, -match - 1, "null");
  }
  if (!values.empty()) sql += head + values + ";\n";
  db.Query(sql);
}

// Whether a failure line carries the server's tag after the driver's.
enum class ServerTag {
  kNone,      // the driver's alone: a connection the server never answered
  kOptional,  // the server's or the connector's refusal
  kRequired,  // a statement the server refused
};

// The pattern of a failure line: the exception, the driver's tag
// "[ma-<version>]", the server's tag as tag says, then message (a pattern).
inline std::string FailurePattern(const std::string& exception, ServerTag tag,
                                  const std::string& message) {
  static const char* const kServerTag[] = {"", R"((\[[^\]]+\])?)", R"(\[[^\]]+\])"};
  return exception + R"(: \[ma-[0-9.]+\])" + kServerTag[static_cast<int>(tag)] + message;
}

// A failure line of a statement the server or the connector refused.
inline std::regex OleLine(const std::string& message, ServerTag tag = ServerTag::kOptional) {
  return std::regex(FailurePattern("EOleException", tag, message));
}

// A failure line of a connection that failed.
inline std::regex DatabaseErrorLine(const std::string& message) {
  return std::regex(FailurePattern("EDatabaseError", ServerTag::kNone, message));
}

// Expects the output of a run that lost its connection in its second pass,
// with the bound on failed passes at 3: the first pass's summary, the
// failure lines (the loss, then the reconnects that found no server), and
// the stop.
inline void ExpectLostConnection(const ProcessResult& run) {
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n", ""}, {"<summary 1000 0>"});
  // What the connector reports, depending on the moment the connection went.
  const std::regex lost = OleLine(
      "(Lost connection to server during query|Server has gone away|"
      "Server shutdown in progress)");
  EXPECT_TRUE(std::regex_match(lines[1], lost)) << lines[1];
  const std::regex no_server = DatabaseErrorLine(
      R"((Can't connect to server on '[^']+' \(\d+\)|)"
      R"(Lost connection to server at 'handshake: reading initial communication packet'.*))");
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], no_server)) << lines[i];
  }
  EXPECT_EQ(lines.back(),
            "stopped: 3 passes in a row failed without copying a row (success: 1000, failed: 3)");
}

// Expects the output of a run of rows rows (more than 2000) that lost a
// connection once in its second pass and reconnected: the first pass's
// summary, the loss, the second pass again and the last, then the end.
inline void ExpectOneLostConnection(const ProcessResult& run, int rows) {
  EXPECT_EQ(run.exit_status, 0) << run.out;
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_TRUE(std::regex_match(
      lines[1], OleLine("(Lost connection to server during query|Server has gone away)")))
      << lines[1];
  ExpectLines(ProcessResult{0, 0, lines[0] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n", ""},
              {"<summary 1000 0>", "<summary 2000 1>", "<summary " + std::to_string(rows) + " 1>"});
  EXPECT_EQ(lines[4], "the data source is empty!");
}

// What the copy of agent's rows came to, counted on the server.
struct CopyCounts {
  long source = 0;        // source rows of the agent
  long once = 0;          // of them copied exactly once
  long missing = 0;       // not copied
  long repeated = 0;      // copied more than once
  long misplaced = 0;     // copied once with an out_sub_id other than its place
  long wrong_player = 0;  // copied once with another player's nickname
  long foreign = 0;       // ct_grade_core rows that are no source row of the agent

  bool operator==(const CopyCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CopyCounts& c) {
  return out << "source " << c.source << ", once " << c.once << ", missing " << c.missing
             << ", repeated " << c.repeated << ", out_sub_id off " << c.misplaced << ", player off "
             << c.wrong_player << ", other rows " << c.foreign;
}

// The counts for agent, as rows added by AddMatches or AddManyMatches make
// them: a row's place is its position in its run of consecutive rows (of the
// agent, by idx) with equal match keys, and its player is "<game>-p<place>"
// up to the eighth place, none after.
inline CopyCounts CountCopies(const TestDatabase& db, const std::string& agent) {
  const std::string who = SqlText(agent);
  Rows rows = db.Query(
      "with a as (select idx, plgr_gameid, plgr_roomcode, plgr_ownerid, plgr_createtime, "
      "lag(plgr_gameid) over w pg, lag(plgr_roomcode) over w pr, lag(plgr_ownerid) over w po, "
      "lag(plgr_createtime) over w pc from player_grade where plgr_agentid = " +
      who +
      " window w as (order by idx)), "
      "b as (select idx, plgr_gameid, sum(if(plgr_gameid = pg and plgr_roomcode = pr and "
      "plgr_ownerid = po and plgr_createtime = pc, 0, 1)) over (order by idx) run from a), "
      "c as (select idx, plgr_gameid game, row_number() over (partition by run order by idx) "
      "place from b), "
      "d as (select c.idx, c.game, c.place, count(g.id) copies, min(g.out_sub_id) sub, "
      "min(g.nick_name) nick from c left join ct_grade_core g on g.out_id = c.idx "
      "group by c.idx, c.game, c.place) "
      "select count(*), coalesce(sum(copies = 1), 0), coalesce(sum(copies = 0), 0), "
      "coalesce(sum(copies > 1), 0), coalesce(sum(copies = 1 and sub <> place), 0), "
      "coalesce(sum(copies = 1 and nick <> if(place <= 8, concat(game, '-p', place), '')), 0), "
      "(select count(*) from ct_grade_core g left join player_grade p on p.idx = g.out_id "
      "where p.idx is null or not (p.plgr_agentid <=> " +
      who + ")) from d");
  const std::vector<std::string>& v = rows.at(0);
  return {std::stol(v.at(0)), std::stol(v.at(1)), std::stol(v.at(2)), std::stol(v.at(3)),
          std::stol(v.at(4)), std::stol(v.at(5)), std::stol(v.at(6))};
}

// The counts of a copy where every one of source rows went over once, rightly.
inline CopyCounts AllCopiedOnce(long source) { return {source, source, 0, 0, 0, 0, 0}; }

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_FAULT_FIXTURES_H_
