// How a run ends: the last lines of one that gives up or is stopped, and the
// status of one that another run keeps from its agent.
#ifndef GRADE_MIGRATE_DRIVER_RUN_END_H_
#define GRADE_MIGRATE_DRIVER_RUN_END_H_

#include <cstdint>
#include <optional>
#include <string>

#include "driver/exit_status.h"
#include "pass_counters.h"
#include "platform/exceptions.h"

namespace grade_migrate {

// The line of a run that gave up after passes failed passes in a row, with
// its totals and, when known, the idx of the row that the last pass could
// not copy: "stopped: 10 passes in a row failed without copying a row
// (success: 995, failed: 11, at idx 1001)".
std::string GaveUpLine(int32_t passes, const PassCounters& counters,
                       std::optional<int64_t> failed_idx);

// The line of a run that signal (SIGTERM or SIGINT) stopped, with its
// totals: "stopped by SIGTERM (success: 3000, failed: 0)".
std::string StoppedLine(int signal, const PassCounters& counters);

// The exit status of a run that signal stopped: 128 and its number.
ExitStatus StoppedStatus(int signal);

// Whether failure is the claim's refusal at the connect: another run holds
// agent (AgentClaim::Take, which may name the holder after the text). A
// reconnect is told instead that the claim was taken over.
bool HeldByAnotherRun(const Exception& failure, const std::string& agent);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_RUN_END_H_
