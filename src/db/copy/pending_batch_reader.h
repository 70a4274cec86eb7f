// The reading of the agent's next batch of pending rows, spread over the
// lanes: the first half of a batch on the read lane while the rows lane reads
// the second, and the look for the first pending row in three parts at once.
#ifndef GRADE_MIGRATE_DB_COPY_PENDING_BATCH_READER_H_
#define GRADE_MIGRATE_DB_COPY_PENDING_BATCH_READER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "db/copy/batch_source.h"
#include "db/copy/run_belief.h"
#include "db/session/database_connection.h"

namespace grade_migrate {

// objects and agent are not owned and must outlive the reader.
class PendingBatchReader {
 public:
  PendingBatchReader(DatabaseObjects& objects, const std::string& agent)
      : objects_(objects), agent_(agent) {}

  // The indexes the batch queries read through, asked the first time under
  // belief, the two names at once on the read and the rows lanes. Called
  // from the pipeline's thread, with no task under way on those lanes.
  const BatchIndexes& Indexes(RunBelief& belief);

  // The batch above above when set, on read, the read lane's session, from
  // its thread: the agent's pending rows with the lowest idx, at most
  // kBatchSize and cut so that a pass never splits a match, in idx order,
  // each with its rank among all the agent's rows of its match. None
  // when nothing is pending there. unwritten are the batches before it that
  // are not stored yet. Without a bound the batch query passes over every
  // copied row before the first pending one: the looks below find that row
  // first. belief must have its indexes.
  std::optional<FetchedBatch> Read(LaneSession& read, RunBelief& belief,
                                   std::optional<int32_t> above, const Unwritten& unwritten);

  // The lowest idx of the agent's pending rows within [from, to] (either end
  // open when none), looked at in three parts at once, one on each lane, on
  // read from its thread, with no write under way. When none is pending
  // there, last is the agent's highest idx from from on, if it has a row
  // there; with to given, it is not asked.
  struct Look {
    std::optional<int64_t> first;
    std::optional<int64_t> last;
  };
  Look FirstPending(LaneSession& read, const BatchIndexes& indexes, std::optional<int64_t> from,
                    std::optional<int64_t> to);

 private:
  std::optional<FetchedBatch> RunBatchQuery(LaneSession& read, RunBelief& belief,
                                            std::optional<int32_t> above);
  bool ReadInHalves(LaneSession& read, RunBelief& belief, int32_t above, FetchedBatch& batch);
  bool Fresh(LaneSession& read, RunBelief& belief, int32_t above);
  std::optional<int64_t> PendingInParts(LaneSession& read, const BatchIndexes& indexes,
                                        int64_t first, int64_t last);

  DatabaseObjects& objects_;
  const std::string& agent_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_PENDING_BATCH_READER_H_
