// The copy's pipeline: the passes under way on the lanes, and what the run
// believes while they go.
//
// A pass's batch goes through three stages, each on its own lane or thread,
// three batches at once:
//
//   write lane     pass N:   insert, commit, read back      (one transaction)
//   pipeline       pass N+1: decode the rows into records
//   read lane      pass N+2: read the batch; with a rows lane of its own,
//                            its second half there at the same time
//
// The batches read ahead, the watermark below which every row is copied, the
// highest out_id sent and the one the server held, and the rank a batch goes
// on from, are all the run's belief (RunBelief): learnt under one connect of
// the lanes with the claim taken, and true only while nothing else can have
// written the agent's rows. The belief is dropped whole, in Forget, when the
// lanes connect again (a lost connection, the claim taken anew), when a
// write ends without a read-back that tells what the server holds, and when
// a write finds rows that another writer stored; the next pass then starts
// from what the server holds. With fewer lanes, the stages that share one
// run one after the other; the rows, ranks and lines are the same.
#ifndef GRADE_MIGRATE_DB_COPY_COPY_PIPELINE_H_
#define GRADE_MIGRATE_DB_COPY_COPY_PIPELINE_H_

#include <cstdint>
#include <exception>
#include <optional>

#include "db/copy/grade_record_writer.h"
#include "db/copy/pending_batch_reader.h"
#include "db/copy/pending_looks.h"
#include "db/copy/run_belief.h"
#include "db/session/database_connection.h"
#include "gameinfo/game_info_decoder.h"
#include "migration_settings.h"
#include "pass_counters.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// What the write of a pass's batch came to.
struct BatchResult {
  // Rows that this pass stored, seen in ct_grade_core afterwards.
  int32_t copied = 0;
  // Rows that this pass may have stored but could not confirm, as the
  // answer to their commit was lost; not in copied.
  int32_t unconfirmed = 0;
  // Why the batch's first row not copied was not; null when all were.
  std::exception_ptr failure;
  // The idx of that row, when the failure is a row's; none when it is not
  // (the write ended without telling what the server holds).
  std::optional<int64_t> failed_idx;
};

// Copies one agent's pending rows, a batch per pass, for the whole run, and
// adds the time its stages take to times. Used from one thread, the
// driver's. The objects, settings, formats and times are not owned and must
// outlive it.
class CopyPipeline {
 public:
  CopyPipeline(DatabaseObjects& objects, const MigrationSettings& settings,
               const FormatSettings& format, StageTimes& times);

  // Makes the pass's batch ready: the one read ahead under the belief, or
  // the agent's pending rows with the lowest idx above the watermark, read
  // now; under a new belief, from the first pending row that a look from the
  // checkpoint finds (PendingLooks::First). Returns true when nothing is
  // pending: when nothing is above the watermark, the rows the run copied
  // are looked at once more before that (PendingLooks::Last). Throws
  // EOleException when the server refuses a query, also one that the
  // reading ahead met.
  bool TakeBatch();

  // Writes the batch that TakeBatch made ready, and meanwhile decodes the
  // next one and reads the one after it. When a row fails (a reading, its
  // decoding, its insert, or an insert reported that stored nothing), the
  // rows before it are written and counted, and the result carries that
  // row's failure; it stays pending, with the rows after it that were not
  // written. Returns when the write has ended. Throws EDatabaseError when
  // the claim was taken over by another run.
  BatchResult WriteBatch();

  // Why the agent's checkpoint is no longer kept, once, after a look or a
  // pass found it refused; empty otherwise.
  std::string TakeCheckpointRefusal() { return looks_.checkpoint().TakeRefusal(); }

  // Whether a look took all the agent's rows: one that did not (it began
  // at the checkpoint) has not read them all.
  bool looked_at_all() const { return looks_.looked_at_all(); }

 private:
  RunBelief& Belief();
  void Forget() { belief_.reset(); }
  std::optional<FetchedBatch> ReadNow(RunBelief& belief, std::optional<int32_t> above);
  std::optional<FetchedBatch> ReadFrom(RunBelief& belief, int64_t first);
  void ReadAndDecodeAhead(RunBelief& belief);
  // Reads batch's rows into its records, and lets its texts go.
  void Decode(PassBatch& batch);
  std::optional<Ahead> ReadAhead(LaneSession& read, RunBelief& belief, const FetchedBatch& after,
                                 const Unwritten& unwritten);
  BatchResult Settle(RunBelief& belief, const WriteOutcome& outcome);

  DatabaseObjects& objects_;
  const FormatSettings& format_;
  StageTimes& times_;
  PendingBatchReader reader_;
  PendingLooks looks_;
  GradeRecordWriter writer_;  // used on the write lane's thread only
  // Shared by the rows, so that a match's game information is read once;
  // used on this pipeline's thread only.
  GameInfoDecoder game_info_;
  // None until the first pass and after Forget. Used on this pipeline's
  // thread, and by the reading tasks it hands over and waits for.
  std::optional<RunBelief> belief_;
  // The batch of the pass.
  PassBatch batch_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_COPY_PIPELINE_H_
