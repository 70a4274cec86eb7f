// The reading of one source row of the batch into the record to write.
#ifndef GRADE_MIGRATE_DB_COPY_GRADE_ROW_READER_H_
#define GRADE_MIGRATE_DB_COPY_GRADE_ROW_READER_H_

#include <cstdint>

#include "gameinfo/game_info_decoder.h"
#include "grade_record.h"
#include "platform/format_settings.h"
#include "platform/result_set.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {

// The player_grade columns of a result that a row's record is read from,
// by their own names, looked up once for a result: valid while the result
// stays open (the fields of the result or of the TADOQuery holding it).
struct SourceRowColumns {
  // Throw EDatabaseError "Field '%s' not found" for a column the result lacks.
  explicit SourceRowColumns(ResultSet& result);

  TField& idx;
  TField& plgr_agentid;
  TField& plgr_gameid;
  TField& plgr_roomcode;
  TField& plgr_ownerid;
  TField& plgr_roomtype;
  TField& plgr_createtime;
  TField& plgr_makewartime;
  TField& plgr_overtime;
  TField& plgr_gameinfo1;
};

// The record a copy writes for row, whose player the game information gave
// as entry. Takes their texts over rather than copying them.
GradeRecord MakeGradeRecord(SourceRow row, PlayerEntry entry);

// Reads the current row of the result that columns belong to, with rank as
// its rank in its match, and decodes its player out of the game information
// with decoder, which the rows of a batch share: the record to write. It
// neither moves the result nor writes. Throws the failure of a column reading
// or of the decoding.
GradeRecord ReadGradeRecord(const SourceRowColumns& columns, int32_t rank,
                            const FormatSettings& format, GameInfoDecoder& decoder);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_GRADE_ROW_READER_H_
