/*
 * Turns a fetched batch into records and their insert values, handing back a failure to read a row
 * beside the records before it instead of throwing it.
 */
#include "db/copy/record_staging.h"

#include "db/copy/copy_queries.h"
#include "db/copy/grade_row_reader.h"
#include "platform/exceptions.h"

namespace grade_migrate {

StagedBatch StageRows(FetchedBatch& batch, const FormatSettings& format, GameInfoDecoder& decoder) {
  StagedBatch staged;
  try {
    const SourceRowColumns columns(batch.result);
    staged.records.reserve(batch.rows.size());
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      batch.result.SetRecNo(batch.rows[i]);
      staged.records.push_back(ReadGradeRecord(columns, batch.ranks[i], format, decoder));
    }
  } catch (const Exception&) {
    // When the third row fails, the two records before it stay, and the sets below are made from
    // those two.
    staged.reading_failure = std::current_exception();
  }
  batch.result = ResultSet();
  staged.sets = GradeRecordSets(staged.records);
  return staged;
}

}  // namespace grade_migrate
