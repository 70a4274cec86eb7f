// The copy of pending player_grade rows into ct_grade_core: the batch query
// of a pass, and one target row for each source row.
#ifndef GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
#define GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_

#include "grade_record.h"
#include "migration_settings.h"
#include "platform/ado_query.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// The statements a pass works with, owned by the driver.
struct CopyStatements {
  TADOQuery& source;    // holds the batch
  TADOQuery& boundary;  // looks at the rows around the batch
  TADOQuery& target;    // the insert
};

// Runs the batch query: the agent's pending rows with the lowest idx, at most
// 1000, ranked within their matches by the server, then sorted by idx. A match
// is never split between two passes: when a full batch ends inside a match
// that goes on, the match is left for the next pass, and a batch that begins
// inside a match already partly copied goes on counting its ranks. Leaves the
// source statement on the first row. Returns true when the batch is empty.
// Throws EOleException when the server refuses a query.
bool OpenSourceBatch(const CopyStatements& statements, const MigrationSettings& settings);

// Copies the source statement's current row into ct_grade_core: decodes the
// player out of the game information, reads the other columns and inserts
// the record, which commits by itself. Neither moves the source statement
// nor counts. Throws the reading, decoding or insert failure; the row is then
// not written.
void CopyGradeRow(const CopyStatements& statements, const FormatSettings& format);

// Inserts one record through the target statement. Throws EOleException when
// the server refuses it.
void InsertGradeRecord(TADOQuery& target, const GradeRecord& record);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
