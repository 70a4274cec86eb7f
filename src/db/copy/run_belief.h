// What a run believes of ct_grade_core and of the agent's rows. It holds only
// while nothing but this run can have written the agent's rows since it was
// learnt: for one connect of the lanes, with the claim taken once under it.
// The pipeline keeps one at a time and drops it whole.
#ifndef GRADE_MIGRATE_DB_COPY_RUN_BELIEF_H_
#define GRADE_MIGRATE_DB_COPY_RUN_BELIEF_H_

#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <optional>

#include "db/copy/batch_source.h"
#include "db/copy/copy_queries.h"
#include "db/copy/record_staging.h"

namespace grade_migrate {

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

struct RunBelief {
  explicit RunBelief(uint64_t learnt_under) : connect(learnt_under) {}

  // The DatabaseObjects::connects it was learnt under.
  const uint64_t connect;
  // The indexes the batch queries read through, asked once.
  std::optional<BatchIndexes> indexes;
  // The agent's first pending row as the first look under this belief found
  // it: the rows before it were copied then, and the look before the end
  // covers the rows from it on. None until that look.
  std::optional<int64_t> first_pending;
  // The highest idx written: every pending row of the agent up to it is
  // copied, so later batches look above it only. None: look at them all.
  std::optional<int32_t> copied_up_to;
  // The agent's checkpoint as the server holds it, as this belief last read
  // or moved it; none when it is not kept, or when another value was found.
  std::optional<int64_t> checkpoint;
  // The highest out_id of any record sent to be written, stored or not.
  int64_t highest_sent = std::numeric_limits<int64_t>::min();
  // The highest out_id of ct_grade_core when first asked (see
  // PendingBatchReader::Fresh).
  std::optional<int64_t> top_out_id;
  // The batches read for the next passes, in their order: at most two.
  std::deque<Ahead> ahead;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_RUN_BELIEF_H_
