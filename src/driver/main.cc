// grade-migrate: copies one agent's game results from player_grade into
// ct_grade_core. Settings come from GRADE_MIGRATE_* environment variables;
// arguments are ignored.
#include <cxxabi.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "driver/migration_driver.h"
#include "platform/exceptions.h"

namespace {

std::string ClassNameOf(const std::exception& failure) {
  if (const auto* known = dynamic_cast<const grade_migrate::Exception*>(&failure)) {
    return known->ClassName();
  }
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? name.get() : typeid(failure).name();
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
