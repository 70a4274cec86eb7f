// Filling MigrationSettings from the process environment.
#ifndef GRADE_MIGRATE_DB_SESSION_SETTINGS_READER_H_
#define GRADE_MIGRATE_DB_SESSION_SETTINGS_READER_H_

#include <functional>
#include <optional>
#include <string>

#include "migration_settings.h"

namespace grade_migrate {

// Looks a variable up by name; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The lookup over the process environment (getenv).
std::optional<std::string> ProcessEnvironment(const std::string& name);

// Reads every GRADE_MIGRATE_ variable once; unset ones keep their built-in
// values. The password is GRADE_MIGRATE_PWD, or the first line (without its
// line end) of the file that GRADE_MIGRATE_PWD_FILE names;
// GRADE_MIGRATE_MAX_LOAD is a comma-separated list of "name=bound", and
// empty means no bound. Throws ESettingsError naming the variable when
// GRADE_MIGRATE_AGENT is missing or empty, GRADE_MIGRATE_PORT is not a
// number from 1 to 65535, GRADE_MIGRATE_SERVER has an empty entry or a port
// that is not, GRADE_MIGRATE_MAX_FAILED_PASSES is not a number from 1 to
// 2147483647, GRADE_MIGRATE_CONNECTIONS is not one from 1 to 3,
// GRADE_MIGRATE_PAUSE_MS is not one from 0 to 60000, GRADE_MIGRATE_MAX_LOAD
// has an empty entry, one without "=", a name of other than letters, digits
// and "_", or a bound that is no number from 0 to 2147483647, both password
// variables are set, or the password file cannot be read. A number out of
// range is refused with the range, so that one too large gives the largest.
MigrationSettings ReadMigrationSettings(const EnvironmentLookup& lookup = ProcessEnvironment);

// Where a run's metrics go, and the agent they are labelled with.
struct MetricsSettings {
  std::string file;   // GRADE_MIGRATE_METRICS_FILE
  std::string agent;  // GRADE_MIGRATE_AGENT as given; empty when unset
};

// Reads GRADE_MIGRATE_METRICS_FILE and GRADE_MIGRATE_AGENT; nullopt when the
// first is unset or empty: no metrics then. Apart from ReadMigrationSettings
// and without its checks, so that a run refused for a bad setting still
// leaves its metrics. Throws nothing but std::bad_alloc.
std::optional<MetricsSettings> ReadMetricsSettings(
    const EnvironmentLookup& lookup = ProcessEnvironment);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_SETTINGS_READER_H_
