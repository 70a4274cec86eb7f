// The copy of pending player_grade rows into ct_grade_core: the batch query
// of a pass, and one target row for each source row.
#ifndef GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
#define GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "grade_record.h"
#include "migration_settings.h"
#include "platform/ado_query.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Copies one agent's pending rows, a batch per pass, for the whole run. The
// statements, settings and formats are not owned and must outlive it.
class GradeRecordCopy {
 public:
  // source holds the batch, boundary looks at the rows around it, target
  // writes the records.
  GradeRecordCopy(TADOQuery& source, TADOQuery& boundary, TADOQuery& target,
                  const MigrationSettings& settings, const FormatSettings& format);

  // Runs the batch query: the agent's pending rows with the lowest idx, at
  // most 1000, ranked within their matches by the server, then sorted by idx.
  // A match is never split between two passes: when a full batch ends inside
  // a match that goes on, the match is left for the next pass, and a batch
  // that begins inside a match already partly copied goes on counting its
  // ranks. Leaves the source statement on the first row. Returns true when the
  // batch is empty. Throws EOleException when the server refuses a query.
  bool OpenSourceBatch();

  // Copies every row of the open batch in order, adding one to success for
  // each row written, as it is written. When a row fails (a reading, its
  // decoding or its insert), the rows before it are written and counted, and
  // that row's failure is thrown; it and the rows after it stay pending.
  void CopyBatch(int32_t& success);

 private:
  // Reads the source statement's current row and decodes its player: the
  // record to write. Throws the reading or decoding failure.
  GradeRecord CopyGradeRow();
  void InsertGradeRecord(const GradeRecord& record);
  void InsertGradeRecords(const std::vector<GradeRecord>& records);
  void WriteStaged(int32_t& success);
  void Written(const GradeRecord& record, int32_t& success);
  bool WritesInBulk();
  std::optional<int32_t> LookAround(const char* text, int32_t idx);
  void LeaveUnfinishedMatch();
  void ContinueStartedMatch();

  TADOQuery& source_;
  TADOQuery& boundary_;
  TADOQuery& target_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  // Records read but not yet written; only when writing in bulk.
  std::vector<GradeRecord> staged_;
  // The highest idx written in this run: every pending row of the agent up to
  // it is copied, so later batches look above it only.
  std::optional<int32_t> copied_up_to_;
  // Whether ct_grade_core is transactional, asked once.
  std::optional<bool> bulk_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
