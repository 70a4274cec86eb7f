#include "db/grade_record_copy.h"

#include <optional>
#include <string>

#include "db/date_time_text.h"
#include "gameinfo/game_info_decoder.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {
namespace {

constexpr int32_t kBatchSize = 1000;

// The pending rows of one agent, in three nested selections: the batch (a),
// the ranking with user variables (t), and the twelve columns. The ranking
// relies on the server reading the batch in idx order and evaluating each
// select list from left to right, so @gp still holds the previous row's
// group key when the rank is computed.
constexpr const char* kSourceBatchQuery =
    "select idx, plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
    "plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, plgr_gameinfo1, `rank` "
    "from (select a.idx, a.plgr_agentid, a.plgr_playerid, a.plgr_gameid, a.plgr_roomcode, "
    "a.plgr_ownerid, a.plgr_roomtype, a.plgr_createtime, a.plgr_makewartime, a.plgr_overtime, "
    "a.plgr_gameinfo1, @rn := @rn + 1, "
    "if (@gp = concat(a.plgr_agentid, a.plgr_gameid, a.plgr_roomcode, a.plgr_ownerid, "
    "a.plgr_createtime), @rank := @rank + 1, @rank := 1) `rank`, "
    "@gp := concat(a.plgr_agentid, a.plgr_gameid, a.plgr_roomcode, a.plgr_ownerid, "
    "a.plgr_createtime) "
    "from (select idx, plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
    "plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, plgr_gameinfo1 "
    "from player_grade where plgr_agentid = ? "
    "and idx not in (select out_id from ct_grade_core where out_id is not null) "
    "order by idx limit 1000) a, "
    "(select @rn := 0, @gp := null, @rank := 0) c) t";

// 1 when the agent's next pending row after idx ? belongs to the same match
// as row ?, by the server's own comparison of the group keys.
constexpr const char* kMatchGoesOnQuery =
    "select count(*) value from player_grade l, player_grade n "
    "where l.idx = ? and n.idx = (select min(p.idx) from player_grade p "
    "where p.plgr_agentid = ? and p.idx > ? "
    "and p.idx not in (select out_id from ct_grade_core where out_id is not null)) "
    "and concat(n.plgr_agentid, n.plgr_gameid, n.plgr_roomcode, n.plgr_ownerid, "
    "n.plgr_createtime) = concat(l.plgr_agentid, l.plgr_gameid, l.plgr_roomcode, "
    "l.plgr_ownerid, l.plgr_createtime)";

// The rank given to the agent's row just before row ?, when that row has been
// copied and belongs to the same match.
constexpr const char* kMatchBeganQuery =
    "select g.out_sub_id value from player_grade f, player_grade p, ct_grade_core g "
    "where f.idx = ? and p.idx = (select max(q.idx) from player_grade q "
    "where q.plgr_agentid = ? and q.idx < ?) "
    "and g.out_id = p.idx "
    "and concat(p.plgr_agentid, p.plgr_gameid, p.plgr_roomcode, p.plgr_ownerid, "
    "p.plgr_createtime) = concat(f.plgr_agentid, f.plgr_gameid, f.plgr_roomcode, "
    "f.plgr_ownerid, f.plgr_createtime) "
    "order by g.id limit 1";

constexpr const char* kInsertGradeRecord =
    "insert into ct_grade_core (agent_id, game_id, player_id, nick_name, player_core, "
    "room_code, room_type, room_card, owner_id, owner_card, create_time, makewar_time, "
    "over_time, is_done, out_id, out_sub_id) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)";

// Runs a boundary query about row idx of the agent; its one value, if any.
std::optional<int32_t> LookAround(TADOQuery& boundary, const char* text, int32_t idx,
                                  const std::string& agent) {
  boundary.SetSQL(text);
  boundary.Parameters() = {idx, agent, idx};
  boundary.Open();
  if (boundary.IsEmpty()) return std::nullopt;
  return boundary.FieldByName("value").AsInteger();
}

// A full batch that ends inside a match which goes on leaves that match (its
// last R rows, R the last row's rank) to the next pass, so that the match is
// ranked whole there; unless the match fills the whole batch.
void LeaveUnfinishedMatch(const CopyStatements& statements, const std::string& agent) {
  TADOQuery& source = statements.source;
  if (source.RecordCount() < kBatchSize) return;
  source.Last();
  int32_t last_idx = source.FieldByName("idx").AsInteger();
  int32_t last_rank = source.FieldByName("rank").AsInteger();
  source.First();
  if (last_rank >= source.RecordCount()) return;
  if (LookAround(statements.boundary, kMatchGoesOnQuery, last_idx, agent).value_or(0) > 0) {
    source.DropLastRows(last_rank);
  }
}

// A batch that begins inside a match whose earlier rows are already copied
// (a match too long for one batch) goes on counting from the last rank given.
void ContinueStartedMatch(const CopyStatements& statements, const std::string& agent) {
  TADOQuery& source = statements.source;
  int32_t first_idx = source.FieldByName("idx").AsInteger();
  std::optional<int32_t> given =
      LookAround(statements.boundary, kMatchBeganQuery, first_idx, agent);
  if (!given || *given <= 0 || *given > INT32_MAX - kBatchSize) return;
  TField& rank = source.FieldByName("rank");
  do {
    rank.SetAsInteger(rank.AsInteger() + *given);
    source.Next();
  } while (!source.Eof() && rank.AsInteger() != 1);
  source.First();
}

GradeRecord MakeGradeRecord(const SourceRow& row, const PlayerEntry& entry) {
  GradeRecord record;
  record.agent_id = row.plgr_agentid;
  record.game_id = row.plgr_gameid;
  record.player_id = entry.player_id;
  record.nick_name = entry.nick_name;
  record.player_core = entry.player_core;
  record.room_code = row.plgr_roomcode;
  record.room_type = row.plgr_roomtype;
  record.room_card = 0;
  record.owner_id = row.plgr_ownerid;
  record.create_time = row.plgr_createtime;
  record.makewar_time = row.plgr_makewartime;
  record.over_time = row.plgr_overtime;
  record.is_done = entry.found ? 1 : 0;
  record.out_id = row.idx;
  record.out_sub_id = row.rank;
  return record;
}

}  // namespace

bool OpenSourceBatch(const CopyStatements& statements, const MigrationSettings& settings) {
  TADOQuery& source = statements.source;
  source.Close();
  source.SetSQL(kSourceBatchQuery);
  source.Parameters() = {settings.agent_identifier};
  source.Open();
  if (source.IsEmpty()) return true;
  // The server may hand the outer selection back out of the order it ranked in.
  source.Sort("idx");
  LeaveUnfinishedMatch(statements, settings.agent_identifier);
  ContinueStartedMatch(statements, settings.agent_identifier);
  return false;
}

void CopyGradeRow(const CopyStatements& statements, const FormatSettings& format) {
  TADOQuery& source = statements.source;
  auto date_time_text = [&source, &format](const char* name) {
    return FormatDateTimeText(source.FieldByName(name).AsDateTime(format), format);
  };
  PlayerEntry entry;
  SourceRow row;
  row.rank = source.FieldByName("rank").AsInteger();
  row.plgr_gameinfo1 = source.FieldByName("plgr_gameinfo1").AsString();
  DecodeGameInfo(row.plgr_gameinfo1, row.rank, entry);
  row.plgr_agentid = source.FieldByName("plgr_agentid").AsString();
  row.plgr_gameid = source.FieldByName("plgr_gameid").AsString();
  row.plgr_roomcode = source.FieldByName("plgr_roomcode").AsString();
  row.plgr_roomtype = source.FieldByName("plgr_roomtype").AsString();
  row.plgr_ownerid = source.FieldByName("plgr_ownerid").AsInteger();
  row.plgr_createtime = date_time_text("plgr_createtime");
  row.plgr_makewartime = date_time_text("plgr_makewartime");
  row.plgr_overtime = date_time_text("plgr_overtime");
  row.idx = source.FieldByName("idx").AsInteger();
  row.rank = source.FieldByName("rank").AsInteger();
  InsertGradeRecord(statements.target, MakeGradeRecord(row, entry));
}

void InsertGradeRecord(TADOQuery& target, const GradeRecord& record) {
  target.SetSQL(kInsertGradeRecord);  // the same text each row: prepared once
  target.Parameters() = {
      record.agent_id,     record.game_id,   record.player_id, record.nick_name, record.player_core,
      record.room_code,    record.room_type, record.room_card, record.owner_id,  record.create_time,
      record.makewar_time, record.over_time, record.is_done,   record.out_id,    record.out_sub_id};
  target.ExecSQL();
}

}  // namespace grade_migrate
