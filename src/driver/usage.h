// The texts of --help and --version.
#ifndef GRADE_MIGRATE_DRIVER_USAGE_H_
#define GRADE_MIGRATE_DRIVER_USAGE_H_

#include <string>

namespace grade_migrate {

// What the tool does, its options, every setting with its built-in value,
// where the data source is defined, the console lines, the exit statuses and
// an example.
// Plain text, each line ending "\n".
std::string UsageText();

// "grade-migrate ", the project's version and "\n".
std::string VersionText();

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_USAGE_H_
