#include "db/grade_record_copy.h"

#include <optional>
#include <string>

#include "db/date_time_text.h"
#include "gameinfo/game_info_decoder.h"
#include "platform/exceptions.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {
namespace {

constexpr int32_t kBatchSize = 1000;

// The pending rows of one agent, in three nested selections: the batch (a),
// the ranking with user variables (t), and the twelve columns. The ranking
// relies on the server reading the batch in idx order and evaluating each
// select list from left to right, so @gp still holds the previous row's
// group key when the rank is computed. The batch therefore holds only idx and
// the key's columns: with the game information in it, the server keeps it in
// an on-disk temporary table whose rows come back out of idx order when their
// lengths differ, and the ranks would go wrong. The other columns are joined
// back by idx after the ranking.
//
// The query ranks one row more than a batch holds: that row is not copied,
// but its rank tells whether the batch's last match goes on after it. A row
// is pending while no ct_grade_core row has its idx as out_id; the anti-join
// finds that by the out_id index, where "not in" would have the server
// collect every out_id on each pass. After the first pass the batch takes an
// idx bound.
constexpr const char* kSourceBatchHead =
    "select p.idx, p.plgr_agentid, p.plgr_playerid, p.plgr_gameid, p.plgr_roomcode, "
    "p.plgr_ownerid, p.plgr_roomtype, p.plgr_createtime, p.plgr_makewartime, p.plgr_overtime, "
    "p.plgr_gameinfo1, t.`rank` "
    "from (select a.idx, @rn := @rn + 1, "
    "if (@gp = concat(a.plgr_agentid, a.plgr_gameid, a.plgr_roomcode, a.plgr_ownerid, "
    "a.plgr_createtime), @rank := @rank + 1, @rank := 1) `rank`, "
    "@gp := concat(a.plgr_agentid, a.plgr_gameid, a.plgr_roomcode, a.plgr_ownerid, "
    "a.plgr_createtime) "
    "from (select idx, plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, plgr_createtime "
    "from player_grade left join ct_grade_core on out_id = idx "
    "where plgr_agentid = ? and out_id is null";
constexpr const char* kSourceBatchBound = " and idx > ?";
constexpr const char* kSourceBatchTail =
    " order by idx limit 1001) a, "
    "(select @rn := 0, @gp := null, @rank := 0) c) t "
    "join player_grade p on p.idx = t.idx";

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

// "YES" when the engine of ct_grade_core supports transactions: a failed
// multi-row insert then leaves no row behind.
constexpr const char* kTargetIsTransactionalQuery =
    "select e.transactions value from information_schema.tables t "
    "join information_schema.engines e on e.engine = t.engine "
    "where t.table_schema = database() and t.table_name = 'ct_grade_core'";

constexpr const char* kInsertGradeRecord =
    "insert into ct_grade_core (agent_id, game_id, player_id, nick_name, player_core, "
    "room_code, room_type, room_card, owner_id, owner_card, create_time, makewar_time, "
    "over_time, is_done, out_id, out_sub_id) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)";

// The fifteen bound values of one record, in the order of the column list.
void AddParameters(std::vector<TParameter>& parameters, const GradeRecord& record) {
  for (const std::string* text : {&record.agent_id, &record.game_id})
    parameters.emplace_back(*text);
  parameters.emplace_back(record.player_id);
  parameters.emplace_back(record.nick_name);
  parameters.emplace_back(record.player_core);
  parameters.emplace_back(record.room_code);
  parameters.emplace_back(record.room_type);
  parameters.emplace_back(record.room_card);
  parameters.emplace_back(record.owner_id);
  for (const std::string* text : {&record.create_time, &record.makewar_time, &record.over_time}) {
    parameters.emplace_back(*text);
  }
  for (int32_t value : {record.is_done, record.out_id, record.out_sub_id}) {
    parameters.emplace_back(value);
  }
}

bool NeverAnswered(const EOleException& failure) {
  const std::string& state = failure.sql_state();
  return state.rfind("08", 0) == 0 || state.rfind("HYT", 0) == 0 || state == "70100" ||
         state == "HY018";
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

GradeRecordCopy::GradeRecordCopy(TADOQuery& source, TADOQuery& boundary, TADOQuery& target,
                                 const MigrationSettings& settings, const FormatSettings& format)
    : source_(source), boundary_(boundary), target_(target), settings_(settings), format_(format) {}

bool GradeRecordCopy::OpenSourceBatch() {
  source_.Close();
  std::string text = kSourceBatchHead;
  source_.Parameters() = {settings_.agent_identifier};
  // Rows up to the highest idx this run copied are known to be done; a new run
  // looks at them all again, so rows copied or removed by others are found.
  if (copied_up_to_) {
    text += kSourceBatchBound;
    source_.Parameters().emplace_back(std::in_place_type<int32_t>, *copied_up_to_);
  }
  source_.SetSQL(text + kSourceBatchTail);
  source_.Open();
  if (source_.IsEmpty()) return true;
  // The server may hand the outer selection back out of the order it ranked in.
  source_.Sort("idx");
  LeaveUnfinishedMatch();
  ContinueStartedMatch();
  return false;
}

// Runs a boundary query about row idx of the agent; its one value, if any.
std::optional<int32_t> GradeRecordCopy::LookAround(const char* text, int32_t idx) {
  boundary_.SetSQL(text);
  boundary_.Parameters() = {idx, settings_.agent_identifier, idx};
  boundary_.Open();
  if (boundary_.IsEmpty()) return std::nullopt;
  return boundary_.FieldByName("value").AsInteger();
}

// The row after a full batch only looks ahead. When it belongs to the same
// match as the batch's last row (the server ranked it on), that match (the
// last R rows, R the last row's rank) is left to the next pass, so that it is
// ranked whole there; unless the match fills the whole batch.
void GradeRecordCopy::LeaveUnfinishedMatch() {
  if (source_.RecordCount() <= kBatchSize) return;
  source_.Last();
  bool match_goes_on = source_.FieldByName("rank").AsInteger() > 1;
  source_.DropLastRows(1);
  source_.Last();
  int32_t last_rank = source_.FieldByName("rank").AsInteger();
  source_.First();
  if (match_goes_on && last_rank < kBatchSize) source_.DropLastRows(last_rank);
}

// A batch that begins inside a match whose earlier rows are already copied
// (a match too long for one batch) goes on counting from the last rank given.
void GradeRecordCopy::ContinueStartedMatch() {
  int32_t first_idx = source_.FieldByName("idx").AsInteger();
  std::optional<int32_t> given = LookAround(kMatchBeganQuery, first_idx);
  if (!given || *given <= 0 || *given > INT32_MAX - kBatchSize) return;
  TField& rank = source_.FieldByName("rank");
  do {
    rank.SetAsInteger(rank.AsInteger() + *given);
    source_.Next();
  } while (!source_.Eof() && rank.AsInteger() != 1);
  source_.First();
}

void GradeRecordCopy::CopyBatch(int32_t& success) {
  staged_.clear();
  try {
    for (; !source_.Eof(); source_.Next()) {
      GradeRecord record = CopyGradeRow();
      if (WritesInBulk()) {
        staged_.push_back(std::move(record));
      } else {
        InsertGradeRecord(record);
        Written(record, success);
      }
    }
  } catch (const Exception&) {
    // The rows before the failing one are written first; should that fail,
    // the failure is an earlier row's and is the one reported.
    WriteStaged(success);
    throw;
  }
  WriteStaged(success);
}

GradeRecord GradeRecordCopy::CopyGradeRow() {
  auto date_time_text = [this](const char* name) {
    return FormatDateTimeText(source_.FieldByName(name).AsDateTime(format_), format_);
  };
  PlayerEntry entry;
  SourceRow row;
  row.rank = source_.FieldByName("rank").AsInteger();
  row.plgr_gameinfo1 = source_.FieldByName("plgr_gameinfo1").AsString();
  DecodeGameInfo(row.plgr_gameinfo1, row.rank, entry);
  row.plgr_agentid = source_.FieldByName("plgr_agentid").AsString();
  row.plgr_gameid = source_.FieldByName("plgr_gameid").AsString();
  row.plgr_roomcode = source_.FieldByName("plgr_roomcode").AsString();
  row.plgr_roomtype = source_.FieldByName("plgr_roomtype").AsString();
  row.plgr_ownerid = source_.FieldByName("plgr_ownerid").AsInteger();
  row.plgr_createtime = date_time_text("plgr_createtime");
  row.plgr_makewartime = date_time_text("plgr_makewartime");
  row.plgr_overtime = date_time_text("plgr_overtime");
  row.idx = source_.FieldByName("idx").AsInteger();
  row.rank = source_.FieldByName("rank").AsInteger();
  return MakeGradeRecord(row, entry);
}

// All the rows as one parameter array: on a transactional table it commits
// whole or leaves no row behind. When it fails, the rows go one by one, so
// that the rows before the failing one are written and the failure is that
// row's own. Should the driver report some rows applied (a server without
// bulk commands gets them one at a time), those count as written and are not
// sent again.
void GradeRecordCopy::WriteStaged(int32_t& success) {
  std::vector<GradeRecord> records = std::move(staged_);
  staged_.clear();
  if (records.empty()) return;
  try {
    InsertGradeRecords(records);
  } catch (const EOleException& failure) {
    // A statement that never got its answer (time-out, interruption, lost
    // connection) refused no row: one row alone would meet the same fate.
    if (NeverAnswered(failure)) throw;
    std::vector<bool> applied = target_.SetsApplied();
    for (size_t i = 0; i < records.size(); ++i) {
      if (!applied[i]) InsertGradeRecord(records[i]);
      Written(records[i], success);
    }
    return;
  }
  for (const GradeRecord& record : records) Written(record, success);
}

void GradeRecordCopy::Written(const GradeRecord& record, int32_t& success) {
  ++success;
  copied_up_to_ = record.out_id;
}

// A non-transactional table (MyISAM) may keep part of a failed multi-row
// insert, or truncate values a single-row insert would refuse: one insert per
// row there.
bool GradeRecordCopy::WritesInBulk() {
  if (!bulk_) {
    boundary_.SetSQL(kTargetIsTransactionalQuery);
    boundary_.Parameters().clear();
    boundary_.Open();
    bulk_ = !boundary_.IsEmpty() && boundary_.FieldByName("value").AsString() == "YES";
  }
  return *bulk_;
}

void GradeRecordCopy::InsertGradeRecord(const GradeRecord& record) {
  target_.SetSQL(kInsertGradeRecord);
  target_.Parameters().clear();
  AddParameters(target_.Parameters(), record);
  target_.ExecSQL();
}

void GradeRecordCopy::InsertGradeRecords(const std::vector<GradeRecord>& records) {
  target_.SetSQL(kInsertGradeRecord);
  target_.Parameters().clear();
  for (const GradeRecord& record : records) AddParameters(target_.Parameters(), record);
  target_.ExecSQLArray(static_cast<int32_t>(records.size()));
}

}  // namespace grade_migrate
