// The copy of pending player_grade rows into ct_grade_core: the batch query
// of a pass, and one target row for each source row.
#ifndef GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
#define GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "db/database_connection.h"
#include "db/grade_record_writer.h"
#include "grade_record.h"
#include "migration_settings.h"
#include "platform/ado_query.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Copies one agent's pending rows, a batch per pass, for the whole run. The
// database objects, settings and formats are not owned and must outlive it.
class GradeRecordCopy {
 public:
  // The source statement of objects holds the batch, its boundary statement
  // looks at the rows around it, and the writer writes the records.
  GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                  const FormatSettings& format);

  // Runs the batch query: the agent's pending rows with the lowest idx, at
  // most 1000, ranked within their matches by the server, then sorted by idx.
  // A match is never split between two passes: when a full batch ends inside
  // a match that goes on, the match is left for the next pass, and a batch
  // that begins inside a match already partly copied goes on counting its
  // ranks. Leaves the source statement on the first row. Returns true when the
  // batch is empty: when nothing is pending above the rows this run copied,
  // the agent's rows below them are looked at once more before that. Throws EOleException when the
  // server refuses a query.
  bool OpenSourceBatch();

  // Copies every row of the open batch in order, adding to success the rows
  // that ct_grade_core is seen to hold afterwards. When a row fails (a
  // reading, its decoding, its insert, or an insert reported that stored
  // nothing), the rows before it are written and counted, and that row's
  // failure is thrown; it stays pending, with the rows after it that were not
  // written.
  void CopyBatch(int32_t& success);

 private:
  // Reads the source statement's current row and decodes its player: the
  // record to write. Throws the reading or decoding failure.
  GradeRecord CopyGradeRow();
  bool RunBatchQuery();
  std::optional<int32_t> LookAround(const char* text, int32_t idx);
  void LeaveUnfinishedMatch();
  void ContinueStartedMatch();

  TADOQuery& source_;
  TADOQuery& boundary_;
  GradeRecordWriter writer_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  // The highest idx written in this run: every pending row of the agent up to
  // it is copied, so later batches look above it only.
  std::optional<int32_t> copied_up_to_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
