// The copy of pending player_grade rows into ct_grade_core: the batch of a
// pass, in idx order with its ranks, and its write, beside which the next
// batch is read.
#ifndef GRADE_MIGRATE_DB_COPY_GRADE_RECORD_COPY_H_
#define GRADE_MIGRATE_DB_COPY_GRADE_RECORD_COPY_H_

#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/copy/copy_queries.h"
#include "db/copy/grade_record_writer.h"
#include "db/copy/grade_row_reader.h"
#include "db/session/database_connection.h"
#include "db/session/task_thread.h"
#include "gameinfo/game_info_decoder.h"
#include "grade_record.h"
#include "migration_settings.h"
#include "pass_counters.h"
#include "platform/format_settings.h"
#include "platform/result_set.h"

namespace grade_migrate {

// What the copy of a batch came to.
struct BatchResult {
  // Rows that ct_grade_core is seen to hold afterwards.
  int32_t copied = 0;
  // Why the batch's first row not copied was not; null when all were.
  std::exception_ptr failure;
};

// Copies one agent's pending rows, a batch per pass, for the whole run, and
// adds the time its stages take to times. The database objects, settings,
// formats and times are not owned and must outlive it.
// Three batches are under way at once: while a pass's records are written on
// the write connection, from a thread of their own, the next batch is decoded
// into its records and the one after it is read, from a third thread, on the
// two reading connections. Both are held for the passes they belong to;
// nothing of them is used when the write fails.
class GradeRecordCopy {
 public:
  GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                  const FormatSettings& format, StageTimes& times);

  // Takes the batch read during the last pass's write, or runs the batch
  // query: the agent's pending rows with the lowest idx, at most 1000,
  // ranked within their matches by the server, and put in idx order here.
  // A match is never split between two passes: when a full batch ends inside
  // a match that goes on, the match is left for the next pass, and a batch
  // that begins inside a match already partly copied goes on counting its
  // ranks. Returns true when the batch is empty: when nothing is pending
  // above the rows this run copied, the agent's rows below them are looked at
  // once more before that. Throws EOleException when the server refuses a
  // query, also one that the reading during the last pass met.
  bool OpenSourceBatch();

  // Writes the records of the open batch, and decodes and reads the batches
  // of the next passes meanwhile. When a row fails (a reading, its decoding,
  // its insert, or an insert reported that stored nothing), the rows before
  // it are written and counted, and the result carries that row's failure;
  // it stays pending, with the rows after it that were not written. Returns
  // when the write has ended. Throws what GradeRecordWriter::Write throws.
  BatchResult CopyBatch();

 private:
  // A batch as the batch query fetched it, with its rows in idx order.
  struct FetchedBatch {
    // Empty once the rows are read into their records.
    ResultSet result;
    // The record numbers of result's rows to copy, in idx order, with their
    // idx and their ranks.
    std::vector<int32_t> rows;
    std::vector<int64_t> idx;
    std::vector<int32_t> ranks;
    // The rank of the row before the first one in the same match, copied or
    // being written; none when the batch begins a match.
    std::optional<int32_t> given;
  };
  // A batch read into the records to write, in idx order.
  struct StagedBatch {
    std::vector<GradeRecord> records;
    // The failure of reading the row after the last record; null when every
    // row of the batch was read.
    std::exception_ptr reading_failure;
  };
  // A pass's batch, with its records once it is decoded.
  struct PassBatch {
    FetchedBatch fetched;
    std::optional<StagedBatch> staged;
  };
  // A batch read ahead for a later pass, or the failure its reading met.
  struct Ahead {
    std::optional<PassBatch> batch;
    std::exception_ptr failure;
  };
  // The batches read but not stored yet, whose ranks a batch after them
  // goes on from.
  using Unwritten = std::vector<const FetchedBatch*>;

  std::optional<FetchedBatch> ReadBatch(std::optional<int32_t> above, const Unwritten& unwritten);
  std::optional<Ahead> ReadAhead(const FetchedBatch& after, const Unwritten& unwritten);
  void ReadAndDecodeAhead();
  std::optional<FetchedBatch> RunBatchQuery(std::optional<int32_t> above,
                                            const Unwritten& unwritten);
  bool Fresh(int32_t above);
  // The lowest idx of the agent's pending rows, if any.
  std::optional<int64_t> FirstPending();
  std::optional<int64_t> PendingIn(TADOQuery& query, const BatchIndexes& indexes,
                                   std::optional<IdxSpan> span);
  const BatchIndexes& Indexes();
  bool ReadInHalves(int32_t above, const Unwritten& unwritten, FetchedBatch& batch);
  static void JoinHalves(FetchedBatch& batch, FetchedBatch&& second, size_t at, size_t end);
  static FetchedBatch Ordered(ResultSet result);
  std::optional<int32_t> GivenBefore(FetchedBatch& batch, const Unwritten& unwritten);
  std::optional<int32_t> RankGivenBefore(int32_t idx, const Unwritten& unwritten);
  StagedBatch StageRows(FetchedBatch& batch);

  const DatabaseObjects& objects_;
  TADOQuery& source_;
  TADOQuery& boundary_;
  TADOQuery& middle_;
  TADOQuery& rows_;
  // The writer's, used here only while no write is under way.
  TADOQuery& check_;
  GradeRecordWriter writer_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  // The batch of the pass, and those read for the next passes, in their
  // order: at most two.
  PassBatch batch_;
  std::deque<Ahead> ahead_;
  // Shared by the rows, so that a match's game information is read once;
  // used by one pass's thread at a time.
  GameInfoDecoder game_info_;
  // The indexes the batch queries read through, asked once.
  std::optional<BatchIndexes> indexes_;
  // The highest idx written in this run: every pending row of the agent up to
  // it is copied, so later batches look above it only.
  std::optional<int32_t> copied_up_to_;
  // The highest out_id of any record this run sent to be written, stored or
  // not.
  int64_t highest_sent_ = std::numeric_limits<int64_t>::min();
  // The highest out_id of ct_grade_core once the connections were opened for
  // the time top_out_id_connects_ (see Fresh); asked at the first batch
  // after each connect.
  int64_t top_out_id_ = std::numeric_limits<int64_t>::max();
  uint64_t top_out_id_connects_ = 0;
  StageTimes& times_;
  // A pass's write, the reading of a later batch, and the second half of
  // a batch read in two, each on a thread of its own for the whole run;
  // the looks at the agent's rows use the first and the third.
  TaskThread writer_thread_;
  TaskThread reader_thread_;
  TaskThread second_half_thread_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_GRADE_RECORD_COPY_H_
