#include "driver/inspection_driver.h"

#include <string>

#include "db/database_connection.h"
#include "db/preflight_check.h"
#include "platform/ado_connection.h"
#include "platform/component_runtime.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The component runtime and one connection, released in the order they must
// go however the run ends. Takes no lock and changes nothing of the session.
class InspectionSession {
 public:
  InspectionSession() { CoInitialize(nullptr); }
  ~InspectionSession() {
    connection_.reset();
    CoUninitialize();
  }
  InspectionSession(const InspectionSession&) = delete;
  InspectionSession& operator=(const InspectionSession&) = delete;

  // Throws EDatabaseError when the connection cannot be opened.
  TADOConnection& Connect(const MigrationSettings& settings) {
    connection_ = std::make_unique<TADOConnection>();
    connection_->SetConnectionString(BuildConnectionString(settings));
    connection_->Open();
    return *connection_;
  }

 private:
  std::unique_ptr<TADOConnection> connection_;
};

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
  InspectionSession session;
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
    if (line.severity == CheckSeverity::kError) status = kExitFailure;
  }
  return status;
}

}  // namespace grade_migrate
