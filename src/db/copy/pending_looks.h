// The looks for the agent's first pending row around the passes: when a
// belief begins, from the agent's checkpoint or at all its rows, and before
// the source counts as empty, at the rows the run copied; and the moves of
// the checkpoint that they and the passes make.
#ifndef GRADE_MIGRATE_DB_COPY_PENDING_LOOKS_H_
#define GRADE_MIGRATE_DB_COPY_PENDING_LOOKS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/copy/agent_checkpoint.h"
#include "db/copy/pending_batch_reader.h"
#include "db/copy/run_belief.h"
#include "db/session/database_connection.h"
#include "grade_record.h"
#include "migration_settings.h"

namespace grade_migrate {

// Used from the pipeline's thread, with no task under way on the lanes. The
// objects, settings and reader are not owned and must outlive it.
class PendingLooks {
 public:
  PendingLooks(DatabaseObjects& objects, const MigrationSettings& settings,
               PendingBatchReader& reader)
      : objects_(objects),
        reader_(reader),
        checkpoint_(settings.agent_identifier, settings.full_look_every),
        full_look_asked_(settings.full_look) {}

  // The first look under belief, which must have its indexes: the agent's
  // first pending row, none when none is pending. It looks at all the
  // agent's rows when the checkpoint is not kept, when the agent has none,
  // when a full look is due, and on the run's first look with --full, and
  // then sets the checkpoint at the row found; otherwise it looks from the
  // checkpoint on, and moves it to the row found. Throws EOleException when
  // the server refuses a look, or the connection is lost.
  std::optional<int64_t> First(RunBelief& belief);

  // The look before the source counts as empty, once nothing is pending
  // above belief's watermark: at the agent's rows from the first look's row
  // to the watermark, where a row that a write reported but the server has
  // lost since, or one given an idx there meanwhile, is found. Moves the
  // checkpoint back to the row found when it lies below it. Throws as
  // First.
  std::optional<int64_t> Last(RunBelief& belief);

  // The move that the pass writing records, the agent's lowest pending rows
  // above belief's watermark, makes in its transaction: past the last of
  // them. None when the checkpoint is not kept or would not move.
  std::optional<CheckpointMove> MoveFor(const RunBelief& belief,
                                        const std::vector<GradeRecord>& records) const;

  // Used on the write lane's thread only, by the looks and the writer.
  AgentCheckpoint& checkpoint() { return checkpoint_; }

  // Whether a first look took all the agent's rows.
  bool looked_at_all() const { return looked_at_all_; }

 private:
  std::optional<int64_t> Moved(int64_t from, int64_t to);

  DatabaseObjects& objects_;
  PendingBatchReader& reader_;
  AgentCheckpoint checkpoint_;  // used on the write lane's thread only
  bool full_look_asked_;        // --full, until the run's first full look
  bool looked_at_all_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_PENDING_LOOKS_H_
