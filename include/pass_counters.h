// The run's totals, shown on every pass summary line, where its passes spent
// their time, and the agent's rows at its start.
#ifndef GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_
#define GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_

#include <chrono>
#include <cstdint>
#include <optional>

namespace grade_migrate {

// Where the passes' time went, summed over the run. A pass's write, the
// decoding of the next batch and the reading of the one after it run side by
// side, so the stages overlap.
struct StageTimes {
  using Seconds = std::chrono::duration<double>;
  // Batch queries and their rows fetched, with the look-ups around a batch.
  Seconds read{0};
  // Source rows turned into the records to write, game information decoded.
  Seconds decode{0};
  // Inserts, commits and read-backs of the records, on the write connection.
  Seconds write{0};
  // Waiting, once the next batch is decoded, for the pass's write and the
  // reading under way to end.
  Seconds wait{0};
};

// Zero before the first pass and never reset: success counts the source rows
// copied, failed the failed passes, both since the start of the run.
struct PassCounters {
  int32_t success = 0;
  int32_t failed = 0;
  StageTimes stages;
  // The agent's rows in player_grade, copied or not, counted once after the
  // connect when a metrics file is asked for; none without one, before the
  // connect and when the count failed.
  std::optional<int64_t> source_rows;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_
