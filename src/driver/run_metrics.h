// The metrics file: what each run came to, for monitoring, in the
// Prometheus text exposition format that node_exporter's textfile collector
// reads.
#ifndef GRADE_MIGRATE_DRIVER_RUN_METRICS_H_
#define GRADE_MIGRATE_DRIVER_RUN_METRICS_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pass_counters.h"

namespace grade_migrate {

// What a run came to.
struct RunOutcome {
  std::string agent;
  PassCounters totals;
  std::chrono::duration<double> duration{0};
  int exit_status = 0;
  std::chrono::system_clock::time_point end;
};

// The file's text: for each metric a HELP line, a TYPE line and its samples,
// each labelled with the agent, the label value escaped as the format asks;
// the stage times have one sample a stage, labelled with it too; the
// source rows are left out, lines and all, when they were not counted.
// last_success is the end of the last run that ended with status 0, in
// seconds since the epoch; 0 when there was none.
std::string MetricsText(const RunOutcome& outcome, double last_success);

// The end of the last run with status 0 that text, an earlier MetricsText,
// gives for agent; nullopt when it gives none (another agent's file, a file
// damaged or of another kind).
std::optional<double> LastSuccessTime(std::string_view text, std::string_view agent);

// Replaces the file at path with the metrics of outcome in one step: a
// temporary file beside it, written whole and synced, then renamed over it,
// so that a reader finds the old file or the new one, never a part. A link
// at path, or a chain of them, is followed: the file it names is replaced
// (created where it names none) and the link stays. A folder, a device, a
// FIFO or a socket at path is left alone, an error. Its last success is
// outcome's end when it ended with status 0, else carried over from the
// file it replaces. The file is readable by all (mode 644): the collector
// runs as a user of its own. Throws std::system_error naming path when the
// file cannot be written; the temporary file is gone then.
void WriteRunMetrics(const std::string& path, const RunOutcome& outcome);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_RUN_METRICS_H_
