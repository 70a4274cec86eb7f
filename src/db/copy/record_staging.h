// The staging of a fetched batch: its rows read into the records to write.
#ifndef GRADE_MIGRATE_DB_COPY_RECORD_STAGING_H_
#define GRADE_MIGRATE_DB_COPY_RECORD_STAGING_H_

#include <exception>
#include <vector>

#include "db/copy/batch_source.h"
#include "gameinfo/game_info_decoder.h"
#include "grade_record.h"
#include "platform/parameter_array.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// A batch read into the records to write, in idx order.
struct StagedBatch {
  std::vector<GradeRecord> records;
  // Their values for the insert of the pass (GradeRecordSets).
  ParameterArray sets;
  // The failure of reading the row after the last record; null when every
  // row of the batch was read.
  std::exception_ptr reading_failure;
};

// Reads batch's rows into their records, up to the first that fails, and
// lets the fetched rows go: only their idx and ranks are kept. decoder is
// shared by the rows, so that a match's game information is read once.
StagedBatch StageRows(FetchedBatch& batch, const FormatSettings& format, GameInfoDecoder& decoder);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_RECORD_STAGING_H_
