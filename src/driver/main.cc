// grade-migrate: copies one agent's game results from player_grade into
// ct_grade_core. Settings come from GRADE_MIGRATE_* environment variables;
// the options are --help (-h), --version, --check, --verify and --full.
#include <cxxabi.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <typeinfo>

#include "db/session/settings_reader.h"
#include "driver/check_verify_driver.h"
#include "driver/command_line.h"
#include "driver/migration_driver.h"
#include "driver/run_metrics.h"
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

// The copy, --check or --verify, with the last-resort report on standard
// error of a failure that escapes its driver; the exit status.
int RunGuarded(const std::function<grade_migrate::ExitStatus(grade_migrate::Console&)>& run) {
  grade_migrate::Console console(STDOUT_FILENO);
  try {
    return run(console);
  } catch (const grade_migrate::EInOutError& failure) {
    // Standard output failed even for the line that reports a failure.
    std::cerr << "grade-migrate: cannot write standard output: " << failure.what() << std::endl;
  } catch (const std::exception& failure) {
    std::cerr << "grade-migrate: fatal: " << ClassNameOf(failure) << ": " << failure.what()
              << std::endl;
  }
  return grade_migrate::kExitFailure;
}

// Writes the run's metrics file when GRADE_MIGRATE_METRICS_FILE names one. A
// file that cannot be written is reported on standard error and leaves the
// exit status as the copy made it: the rows are copied all the same, and the
// monitoring sees the file grow old.
void RecordMetrics(const grade_migrate::PassCounters& totals, int status,
                   std::chrono::steady_clock::time_point start) {
  const std::optional<grade_migrate::MetricsSettings> metrics =
      grade_migrate::ReadMetricsSettings();
  if (!metrics) return;
  const grade_migrate::RunOutcome outcome{metrics->agent, totals,
                                          std::chrono::steady_clock::now() - start, status,
                                          std::chrono::system_clock::now()};
  try {
    grade_migrate::WriteRunMetrics(metrics->file, outcome);
  } catch (const std::system_error& failure) {
    std::cerr << "grade-migrate: GRADE_MIGRATE_METRICS_FILE: " << failure.what() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using grade_migrate::CommandLineRequest;
  using grade_migrate::Console;
  using grade_migrate::ProcessEnvironment;
  // A closed pipe must come back as a write error (EPIPE), not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A run reads, decodes and writes its batches on several threads at once:
  // with one heap for them all, what one batch frees serves the next, where
  // a heap per thread would each keep their own.
  mallopt(M_ARENA_MAX, 2);
  const grade_migrate::CommandLine command = grade_migrate::ReadCommandLine(argc, argv);
  switch (command.request) {
    case CommandLineRequest::kRefused:
      std::cerr << command.refusal << std::endl;
      return grade_migrate::kExitUsage;
    case CommandLineRequest::kHelp:
      return PrintText(grade_migrate::UsageText());
    case CommandLineRequest::kVersion:
      return PrintText(grade_migrate::VersionText());
    case CommandLineRequest::kCheck:
      std::setlocale(LC_ALL, "");
      return RunGuarded([](Console& console) { return RunCheck(console, ProcessEnvironment); });
    case CommandLineRequest::kVerify:
      std::setlocale(LC_ALL, "");
      return RunGuarded([](Console& console) { return RunVerify(console, ProcessEnvironment); });
    case CommandLineRequest::kRun:
      break;
  }
  const auto start = std::chrono::steady_clock::now();
  std::setlocale(LC_ALL, "");
  grade_migrate::PassCounters totals;
  const int status = RunGuarded([&totals, &command](Console& console) {
    // Before the run starts any thread, so that the signals are blocked in
    // all of them.
    const grade_migrate::StopRequest stop;
    return RunMigration(console, ProcessEnvironment, stop, totals, command.full_look);
  });
  RecordMetrics(totals, status, start);
  return status;
}
