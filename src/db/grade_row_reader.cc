/*
 * Turns the current row of the batch query into one GradeRecord. CopyGradeRow gathers the columns
 * in a SourceRow, has DecodeGameInfo fill a PlayerEntry from the game information and the rank,
 * and MakeGradeRecord joins the two. No state lasts between calls, so a failed row leaves nothing
 * behind for the next.
 */
#include "db/grade_row_reader.h"

#include "db/date_time_text.h"
#include "gameinfo/game_info_decoder.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {
namespace {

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
  // A row whose player was not found still yields a record, marked 0 here.
  record.is_done = entry.found ? 1 : 0;
  // The pending count joins out_id to idx, so this value is what marks the source row as copied.
  record.out_id = row.idx;
  record.out_sub_id = row.rank;
  return record;
}

}  // namespace

GradeRecord CopyGradeRow(TADOQuery& source, int32_t rank, const FormatSettings& format) {
  auto date_time_text = [&](const char* name) {
    return FormatDateTimeText(source.FieldByName(name).AsDateTime(format), format);
  };
  PlayerEntry entry;
  SourceRow row;
  row.rank = rank;
  row.plgr_gameinfo1 = source.FieldByName("plgr_gameinfo1").AsString();
  // Decoding needs the rank set above, and its failure comes before any failure of the columns
  // below.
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
  return MakeGradeRecord(row, entry);
}

}  // namespace grade_migrate
