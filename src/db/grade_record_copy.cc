#include "db/grade_record_copy.h"

#include <exception>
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

GradeRecordCopy::GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                                 const FormatSettings& format)
    : source_(*objects.source),
      boundary_(*objects.boundary),
      writer_(objects, settings.agent_identifier),
      settings_(settings),
      format_(format) {}

bool GradeRecordCopy::OpenSourceBatch() {
  if (!RunBatchQuery()) {
    // Nothing above the rows this run copied. Before the source counts as
    // empty, one batch looks at all the agent's rows: rows that a write
    // reported but the server lost since are found and copied again.
    if (!copied_up_to_) return true;
    copied_up_to_.reset();
    if (!RunBatchQuery()) return true;
  }
  // The server may hand the outer selection back out of the order it ranked in.
  source_.Sort("idx");
  LeaveUnfinishedMatch();
  ContinueStartedMatch();
  return false;
}

// Runs the batch query, above copied_up_to_ when set; whether it found rows.
bool GradeRecordCopy::RunBatchQuery() {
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
  return !source_.IsEmpty();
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
  std::vector<GradeRecord> records;
  std::exception_ptr reading_failure;
  try {
    for (; !source_.Eof(); source_.Next()) records.push_back(CopyGradeRow());
  } catch (const Exception&) {
    // The rows before the failing one are written first; should that fail,
    // the failure is an earlier row's and is the one reported.
    reading_failure = std::current_exception();
  }
  WriteOutcome outcome = writer_.Write(records);
  success += outcome.stored;
  if (outcome.stored_up_to) copied_up_to_ = outcome.stored_up_to;
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  if (reading_failure) std::rethrow_exception(reading_failure);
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

}  // namespace grade_migrate
