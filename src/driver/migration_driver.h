// The whole run: start-up, the loop of passes, every console line, the
// handling of every failure, and shutdown.
#ifndef GRADE_MIGRATE_DRIVER_MIGRATION_DRIVER_H_
#define GRADE_MIGRATE_DRIVER_MIGRATION_DRIVER_H_

#include "db/session/settings_reader.h"
#include "driver/exit_status.h"
#include "driver/stop_request.h"
#include "pass_counters.h"
#include "platform/console.h"

namespace grade_migrate {

// Reads the settings, connects and runs passes until one finds nothing left
// to copy (kExitSuccess), max_failed_passes passes in a row fail without
// copying a row (kExitFailure), or stop is asked for (kExitTerminated for
// SIGTERM, kExitInterrupted for SIGINT): it is looked at before each pass
// and during the pause before a reconnect, so that the pass under way ends
// first. Each of those stops ends with a line that gives the totals. A
// failure of a pass is written as a failure line and the next pass begins
// at once; a failure outside the passes is written after everything is
// released and gives kExitFailure, or kExitTempFail when another run holds
// the agent at the connect. Console failures while a failure line is
// written, and failures that are not Exceptions, propagate after the
// release. When standard error is a terminal, it shows a ProgressLine over
// the rows pending at start (one count query after connecting); otherwise
// nothing is written there. With a metrics file asked for, the agent's rows
// are counted after the passes by a run that looked at all of them (by
// default every run; with a checkpoint kept, one whose full look was due or
// asked for by full_look). totals, zero when given, are the run's:
// left as the run ended, also when it throws. full_look (--full) has the
// run's first look at the agent's rows take them all, whatever the
// agent's checkpoint says.
ExitStatus RunMigration(Console& console, const EnvironmentLookup& environment,
                        const StopRequest& stop, PassCounters& totals, bool full_look);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_MIGRATION_DRIVER_H_
