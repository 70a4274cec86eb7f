// The run's totals, shown on every pass summary line.
#ifndef GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_
#define GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_

#include <cstdint>

namespace grade_migrate {

// Zero before the first pass and never reset: success counts the source rows
// copied, failed the failed passes, both since the start of the run.
struct PassCounters {
  int32_t success = 0;
  int32_t failed = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_PASS_COUNTERS_H_
