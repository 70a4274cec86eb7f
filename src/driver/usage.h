// The command line: what it asks for, and the texts of --help and --version.
#ifndef GRADE_MIGRATE_DRIVER_USAGE_H_
#define GRADE_MIGRATE_DRIVER_USAGE_H_

#include <string>

namespace grade_migrate {

enum class CommandLineRequest {
  kRun,      // copy, with the settings of the environment
  kHelp,     // print UsageText() and end
  kVersion,  // print VersionText() and end
};

// The first of "--help", "-h" and "--version" among argv[1] to argv[argc - 1];
// kRun when none is there. Every other argument is ignored. Throws nothing.
CommandLineRequest ReadCommandLine(int argc, const char* const* argv) noexcept;

// What the tool does, every setting with its built-in value, where the data
// source is defined, the console lines, the exit statuses and an example.
// Plain text, each line ending "\n".
std::string UsageText();

// "grade-migrate ", the project's version and "\n".
std::string VersionText();

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_USAGE_H_
