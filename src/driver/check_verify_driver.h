// The runs that read and never write: --check and --verify.
#ifndef GRADE_MIGRATE_DRIVER_CHECK_VERIFY_DRIVER_H_
#define GRADE_MIGRATE_DRIVER_CHECK_VERIFY_DRIVER_H_

#include "db/session/settings_reader.h"
#include "driver/exit_status.h"
#include "platform/console.h"

namespace grade_migrate {

// --check: reads the settings, connects (taking no lock) and writes one line
// per check, each starting "ok", "warning" or "error". kExitSuccess when no
// line is an error; kExitFailure otherwise, also when the settings cannot be
// read or the connect fails, which their error line tells. console must
// outlive the call; flushing it is the caller's.
ExitStatus RunCheck(Console& console, const EnvironmentLookup& environment);

// --verify: reads the settings, connects (taking no lock), compares the
// agent's copied rows with what a copy writes and writes the report's
// lines. kExitSuccess when no row differs; kExitFailure otherwise, also after
// a failure line for bad settings, a failed connect or a refused query.
// console must outlive the call; flushing it is the caller's.
ExitStatus RunVerify(Console& console, const EnvironmentLookup& environment);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_CHECK_VERIFY_DRIVER_H_
