// What holds a run's passes back so that the server keeps room for its other
// work: a pause after each pass, and a wait before each pass while the
// server is loaded.
#ifndef GRADE_MIGRATE_DRIVER_PASS_THROTTLE_H_
#define GRADE_MIGRATE_DRIVER_PASS_THROTTLE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/session/database_connection.h"
#include "db/session/server_load.h"
#include "driver/progress_line.h"
#include "migration_settings.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Where a wait is told, on the driver's thread.
struct WaitReport {
  // Writes one console line, stepping around the progress line.
  std::function<void(std::string_view line)> write_line;
  // The progress line, which shows why the run waits; null when none is
  // shown.
  ProgressLine* progress = nullptr;
};

// Owned by the pass loop and used on the driver's thread, between passes,
// when no write is under way: its looks at the server's status run on the
// read lane, and the claim is renewed on the write lane while it waits. The
// objects, settings and format are not owned and must outlive it.
class PassThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes a first look at the server's status, to compare the next with.
  // stopping is asked every 100 ms while the throttle waits or pauses; once
  // it is true, the wait or the pause ends at once, and the caller finds
  // out by its own flag. Throws as ReadLoad: ESettingsError for a bound the
  // server has no number for, EOleException when the look fails.
  PassThrottle(DatabaseObjects& objects, const MigrationSettings& settings,
               const FormatSettings& format, WaitReport report, std::function<bool()> stopping);

  // Before a pass: waits while a status variable of the settings' max_load
  // is above its bound or flow control paused the Galera node since the
  // last look, looking again every second. The wait is told by a console
  // line at its start and every minute after ("<time>---->waiting: <why>",
  // the time as in the pass summary), and on the progress line while it
  // lasts. Looks only when there is something to watch: bounds, or a
  // Galera node, as the first look of each connect tells. Throws as
  // ReadLoad, and EDatabaseError when the claim was taken over meanwhile.
  void WaitForLoad();

  // After a pass that went through: waits the settings' pause_ms. Throws
  // EDatabaseError when the claim was taken over meanwhile.
  void Pause();

 private:
  // Reads the server's status on the read lane; why the pass must wait,
  // empty when it may go on.
  std::string Look();
  bool Watching() const;
  void WriteWaitingLine(const std::string& why);
  // why on the progress line, if any; empty: the plain progress again.
  void ShowOnProgress(std::string why);
  // Sleeps for length, or until stopping() is true, keeping the claim.
  void Sleep(Clock::duration length);
  void KeepClaim(Clock::time_point now);

  DatabaseObjects& objects_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  WaitReport report_;
  std::function<bool()> stopping_;
  // The last look, and the connect (DatabaseObjects::connects) it was made
  // under: one of another connect may be of another server.
  std::optional<LoadReading> last_;
  uint64_t last_connects_ = 0;
  // When the claim was last renewed, by a pass's write or by a wait.
  Clock::time_point renewed_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_PASS_THROTTLE_H_
