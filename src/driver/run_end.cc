/*
 * Builds the closing lines and exit status of a run from its pass counters and stop signal, and
 * recognises a refused claim by its exception type and exact wording. Nothing here prints or
 * exits; callers get strings and values back.
 */
#include "driver/run_end.h"

#include <signal.h>

#include <string_view>

namespace grade_migrate {
namespace {

// The run's totals, and the row that the last pass could not copy when it
// is known, in parentheses.
std::string TotalsText(const PassCounters& counters, std::optional<int64_t> failed_idx) {
  std::string text = "(success: " + std::to_string(counters.success) +
                     ", failed: " + std::to_string(counters.failed);
  if (failed_idx) text += ", at idx " + std::to_string(*failed_idx);
  return text + ")";
}

}  // namespace

std::string GaveUpLine(int32_t passes, const PassCounters& counters,
                       std::optional<int64_t> failed_idx) {
  return "stopped: " + std::to_string(passes) + (passes == 1 ? " pass" : " passes") +
         " in a row failed without copying a row " + TotalsText(counters, failed_idx);
}

std::string StoppedLine(int signal, const PassCounters& counters) {
  // Any number other than SIGINT is reported as SIGTERM, here and in StoppedStatus.
  return std::string("stopped by ") + (signal == SIGINT ? "SIGINT " : "SIGTERM ") +
         TotalsText(counters, std::nullopt);
}

ExitStatus StoppedStatus(int signal) {
  return signal == SIGINT ? kExitInterrupted : kExitTerminated;
}

bool HeldByAnotherRun(const Exception& failure, const std::string& agent) {
  if (dynamic_cast<const EDatabaseError*>(&failure) == nullptr) return false;
  const std::string text = "Another run for agent '" + agent + "' is in progress";
  const std::string_view message = failure.what();
  // The closing quote in text keeps agent 'A' from matching 'AB'; after the full text only " ("
  // may follow, which starts the holder's details.
  return message == text || message.starts_with(text + " (");
}

}  // namespace grade_migrate
