// grade-migrate: copies one agent's game results from player_grade into
// ct_grade_core. Settings come from GRADE_MIGRATE_* environment variables;
// arguments are ignored.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <exception>
#include <iostream>

#include "driver/migration_driver.h"
#include "platform/exceptions.h"

namespace {

const char* ClassNameOf(const std::exception& failure) {
  if (const auto* known = dynamic_cast<const grade_migrate::Exception*>(&failure)) {
    return known->ClassName();
  }
  return "std::exception";
}

}  // namespace

int main() {
  using grade_migrate::Console;
  // A closed pipe must come back as a write error (EPIPE), not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_ALL, "");
  Console console(STDOUT_FILENO);
  int status;
  try {
    status = grade_migrate::RunMigration(console, grade_migrate::ProcessEnvironment);
  } catch (const std::exception& failure) {
    try {
      console.Flush();
    } catch (const std::exception&) {
      // Standard output is gone; the report below still goes to standard error.
    }
    std::cerr << "grade-migrate: fatal: " << ClassNameOf(failure) << ": " << failure.what()
              << std::endl;
    return grade_migrate::kExitFailure;
  }
  try {
    console.Flush();
  } catch (const grade_migrate::Exception& failure) {
    std::cerr << "grade-migrate: cannot write standard output: " << failure.what() << std::endl;
    return grade_migrate::kExitFailure;
  }
  return status;
}
