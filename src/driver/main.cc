// grade-migrate: copies one agent's game results from player_grade into
// ct_grade_core. Settings come from GRADE_MIGRATE_* environment variables;
// the arguments choose between the copy, --check, --verify, --help (-h) and
// --version (driver/command_line.h).
#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "driver/command_line.h"
#include "driver/inspection_driver.h"
#include "driver/migration_driver.h"
#include "driver/usage.h"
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

// Prints the text of --help or --version on standard output, as it is: it
// is no console line.
int PrintText(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (count >= 0) {
      written += static_cast<size_t>(count);
    } else if (const int error = errno; error != EINTR) {
      std::cerr << "grade-migrate: cannot write standard output: I/O error " << error << std::endl;
      return grade_migrate::kExitFailure;
    }
  }
  return grade_migrate::kExitSuccess;
}

// The copy, --check or --verify, with the settings of the environment.
grade_migrate::ExitStatus RunRequest(grade_migrate::CommandLineRequest request,
                                     grade_migrate::Console& console) {
  using grade_migrate::CommandLineRequest;
  using grade_migrate::ProcessEnvironment;
  if (request == CommandLineRequest::kCheck) return RunCheck(console, ProcessEnvironment);
  if (request == CommandLineRequest::kVerify) return RunVerify(console, ProcessEnvironment);
  return RunMigration(console, ProcessEnvironment);
}

}  // namespace

int main(int argc, char** argv) {
  using grade_migrate::CommandLineRequest;
  using grade_migrate::Console;
  // A closed pipe must come back as a write error (EPIPE), not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const grade_migrate::CommandLine command = grade_migrate::ReadCommandLine(argc, argv);
  switch (command.request) {
    case CommandLineRequest::kRefused:
      std::cerr << command.refusal << std::endl;
      return grade_migrate::kExitUsage;
    case CommandLineRequest::kHelp:
      return PrintText(grade_migrate::UsageText());
    case CommandLineRequest::kVersion:
      return PrintText(grade_migrate::VersionText());
    case CommandLineRequest::kRun:
    case CommandLineRequest::kCheck:
    case CommandLineRequest::kVerify:
      break;
  }
  std::setlocale(LC_ALL, "");
  Console console(STDOUT_FILENO);
  int status;
  try {
    status = RunRequest(command.request, console);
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
