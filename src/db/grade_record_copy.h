// The copy of pending player_grade rows into ct_grade_core: the batch of a
// pass, in idx order with its ranks, and its write.
#ifndef GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
#define GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/database_connection.h"
#include "db/grade_record_writer.h"
#include "db/grade_row_reader.h"
#include "gameinfo/game_info_decoder.h"
#include "migration_settings.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// What the copy of a batch came to.
struct BatchResult {
  // Rows that ct_grade_core is seen to hold afterwards.
  int32_t copied = 0;
  // Why the batch's first row not copied was not; null when all were.
  std::exception_ptr failure;
};

// Copies one agent's pending rows, a batch per pass, for the whole run. The
// database objects, settings and formats are not owned and must outlive it.
class GradeRecordCopy {
 public:
  GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                  const FormatSettings& format);

  // Runs the batch query on the source statement: the agent's pending rows
  // with the lowest idx, at most 1000, ranked within their matches by the
  // server, and put in idx order here. A match is never split between two
  // passes: when a full batch ends inside a match that goes on, the match is
  // left for the next pass, and a batch that begins inside a match already
  // partly copied goes on counting its ranks. Returns true when the batch is
  // empty: when nothing is pending above the rows this run copied, the
  // agent's rows below them are looked at once more before that. Throws
  // EOleException when the server refuses a query.
  bool OpenSourceBatch();

  // Reads every row of the open batch in order and writes the records. When
  // a row fails (a reading, its decoding, its insert, or an insert reported
  // that stored nothing), the rows before it are written and counted, and the
  // result carries that row's failure; it stays pending, with the rows after
  // it that were not written. Throws what GradeRecordWriter::Write throws.
  BatchResult CopyBatch();

 private:
  bool RunBatchQuery();
  const std::optional<std::string>& AgentIndex();
  void OrderBatch();
  std::optional<int32_t> RankGivenBefore(int32_t idx);

  TADOQuery& source_;
  TADOQuery& boundary_;
  GradeRecordWriter writer_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  // The open batch's columns.
  std::optional<SourceColumns> columns_;
  // The batch's rows to copy, as record numbers of the source statement in
  // idx order, and their ranks.
  std::vector<int32_t> rows_;
  std::vector<int32_t> ranks_;
  // Shared by the rows, so that a match's game information is read once.
  GameInfoDecoder game_info_;
  // The index of player_grade on (plgr_agentid, idx), asked once: empty
  // when there is none.
  std::optional<std::optional<std::string>> agent_index_;
  // The highest idx written in this run: every pending row of the agent up to
  // it is copied, so later batches look above it only.
  std::optional<int32_t> copied_up_to_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_GRADE_RECORD_COPY_H_
