/*
 * Builds the record to insert from the row a result stands on. The player is decoded from the game
 * information by rank, the other columns are read as text or integers, and MakeGradeRecord joins
 * the two.
 */
#include "db/copy/grade_row_reader.h"

#include <utility>

#include "db/copy/date_time_text.h"

namespace grade_migrate {

GradeRecord MakeGradeRecord(SourceRow row, PlayerEntry entry) {
  GradeRecord record;
  record.agent_id = std::move(row.plgr_agentid);
  record.game_id = std::move(row.plgr_gameid);
  record.player_id = entry.player_id;
  record.nick_name = std::move(entry.nick_name);
  record.player_core = entry.player_core;
  record.room_code = std::move(row.plgr_roomcode);
  record.room_type = std::move(row.plgr_roomtype);
  record.room_card = 0;
  record.owner_id = row.plgr_ownerid;
  record.create_time = std::move(row.plgr_createtime);
  record.makewar_time = std::move(row.plgr_makewartime);
  record.over_time = std::move(row.plgr_overtime);
  // A player the decoder did not find still gives a record, marked 0, instead of dropping the row.
  record.is_done = entry.found ? 1 : 0;
  // The writer finds the record again by this value when it reads ct_grade_core back.
  record.out_id = row.idx;
  record.out_sub_id = row.rank;
  return record;
}

// Binds references to the result's fields, so the same object serves each row as the result moves
// on.
SourceRowColumns::SourceRowColumns(ResultSet& source)
    : idx(source.FieldByName("idx")),
      plgr_agentid(source.FieldByName("plgr_agentid")),
      plgr_gameid(source.FieldByName("plgr_gameid")),
      plgr_roomcode(source.FieldByName("plgr_roomcode")),
      plgr_ownerid(source.FieldByName("plgr_ownerid")),
      plgr_roomtype(source.FieldByName("plgr_roomtype")),
      plgr_createtime(source.FieldByName("plgr_createtime")),
      plgr_makewartime(source.FieldByName("plgr_makewartime")),
      plgr_overtime(source.FieldByName("plgr_overtime")),
      plgr_gameinfo1(source.FieldByName("plgr_gameinfo1")) {}

GradeRecord ReadGradeRecord(const SourceRowColumns& columns, int32_t rank,
                            const FormatSettings& format, GameInfoDecoder& decoder) {
  // Dates pass through a date-time value, so the record carries FormatDateTimeText's form rather
  // than the column's own text.
  auto date_time_text = [&format](const TField& field) {
    return FormatDateTimeText(field.AsDateTime(format), format);
  };
  PlayerEntry entry;
  SourceRow row;
  row.rank = rank;
  row.plgr_gameinfo1 = columns.plgr_gameinfo1.AsStringView();
  // Decoded before the other columns are read: if a date of the row is bad too, the decoding
  // failure is the one thrown.
  decoder.Decode(row.plgr_gameinfo1, row.rank, entry);
  row.plgr_agentid = columns.plgr_agentid.AsString();
  row.plgr_gameid = columns.plgr_gameid.AsString();
  row.plgr_roomcode = columns.plgr_roomcode.AsString();
  row.plgr_roomtype = columns.plgr_roomtype.AsString();
  row.plgr_ownerid = columns.plgr_ownerid.AsInteger();
  row.plgr_createtime = date_time_text(columns.plgr_createtime);
  row.plgr_makewartime = date_time_text(columns.plgr_makewartime);
  row.plgr_overtime = date_time_text(columns.plgr_overtime);
  row.idx = columns.idx.AsInteger();
  return MakeGradeRecord(std::move(row), std::move(entry));
}

}  // namespace grade_migrate
