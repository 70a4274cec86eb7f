// The process's exit statuses.
#ifndef GRADE_MIGRATE_DRIVER_EXIT_STATUS_H_
#define GRADE_MIGRATE_DRIVER_EXIT_STATUS_H_

namespace grade_migrate {

enum ExitStatus : int {
  // A pass found nothing left to copy; --check found no error; --verify
  // found no difference.
  kExitSuccess = 0,
  // Anything else: a failure before the passes, the bound on failed passes,
  // output that could not be written, an error or a difference found.
  kExitFailure = 1,
  // A command line the tool refuses: nothing was read or connected.
  kExitUsage = 2,
  // Another run held the agent at the start: nothing was copied, and a later
  // run goes on (EX_TEMPFAIL of sysexits.h, "try again later").
  kExitTempFail = 75,
  // Stopped by SIGINT or SIGTERM after the pass under way: 128 and the
  // signal's number, as a shell reports a process that the signal ended.
  kExitInterrupted = 130,
  kExitTerminated = 143,
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_EXIT_STATUS_H_
