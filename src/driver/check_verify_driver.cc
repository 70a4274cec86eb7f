/*
 * Runs the two read-only modes on connections a ReadOnlySession owns, and turns the findings into
 * console lines and an exit status. RunCheck gives a settings or connect failure a check line of
 * its own, then prints what CheckDatabase returns. RunVerify opens two connections, as the halves
 * of a batch are read at once, and prints its report only after the whole comparison.
 */
#include "driver/check_verify_driver.h"

#include <memory>
#include <string>
#include <vector>

#include "db/check/preflight_check.h"
#include "db/session/database_connection.h"
#include "db/verify/copy_verifier.h"
#include "platform/ado_connection.h"
#include "platform/component_runtime.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"

namespace grade_migrate {
namespace {

// The component runtime and one connection, released in the order they must
// go however the run ends. Takes no lock and changes nothing of the session.
class ReadOnlySession {
 public:
  ReadOnlySession() { CoInitialize(nullptr); }
  ~ReadOnlySession() {
    // Members are destroyed only after this body, so without the clear the connections would
    // outlive the runtime that CoUninitialize ends.
    connections_.clear();
    CoUninitialize();
  }
  ReadOnlySession(const ReadOnlySession&) = delete;
  ReadOnlySession& operator=(const ReadOnlySession&) = delete;

  // Opens one more connection, which lasts as long as the session. Throws
  // EDatabaseError when it cannot be opened.
  TADOConnection& Connect(const MigrationSettings& settings) {
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(BuildConnectionString(settings));
    connection->Open();
    // Kept by pointer, so that a reference handed out earlier stays valid when the vector grows:
    // RunVerify holds the first connection while it opens the second. One whose Open throws never
    // gets here and is destroyed at once.
    connections_.push_back(std::move(connection));
    return *connections_.back();
  }

 private:
  std::vector<std::unique_ptr<TADOConnection>> connections_;
};

std::string FailureLine(const Exception& failure) {
  return std::string(failure.ClassName()) + ": " + failure.what();
}

}  // namespace

ExitStatus RunCheck(Console& console, const EnvironmentLookup& environment) {
  MigrationSettings settings;
  try {
    settings = ReadMigrationSettings(environment);
  } catch (const ESettingsError& failure) {
    console.WriteLine(
        CheckLine{CheckSeverity::kError, "settings: " + std::string(failure.what())}.Line());
    return kExitFailure;
  }
  ReadOnlySession session;
  TADOConnection* connection = nullptr;
  try {
    connection = &session.Connect(settings);
  } catch (const Exception& failure) {
    console.WriteLine(ConnectionLine(settings, failure.what()).Line());
    return kExitFailure;
  }
  console.WriteLine(ConnectionLine(settings, "").Line());
  ExitStatus status = kExitSuccess;
  for (const CheckLine& line : CheckDatabase(*connection, settings)) {
    console.WriteLine(line.Line());
    // An error does not end the loop: the lines after it are still printed, and no later line sets
    // the status back.
    if (line.severity == CheckSeverity::kError) status = kExitFailure;
  }
  return status;
}

ExitStatus RunVerify(Console& console, const EnvironmentLookup& environment) {
  try {
    const MigrationSettings settings = ReadMigrationSettings(environment);
    const FormatSettings format = ReadFormatSettings();
    ReadOnlySession session;
    TADOConnection& connection = session.Connect(settings);
    TADOConnection& second = session.Connect(settings);
    const VerifyReport report = VerifyCopies(connection, second, settings.agent_identifier, format);
    for (const std::string& line : VerifyReportLines(report)) console.WriteLine(line);
    return report.NoDifference() ? kExitSuccess : kExitFailure;
  } catch (const EInOutError&) {
    // Passed on, as a failure line would go to the same output that just failed; main reports it
    // on standard error.
    throw;
  } catch (const Exception& failure) {
    console.WriteLine(FailureLine(failure));
    return kExitFailure;
  }
}

}  // namespace grade_migrate
