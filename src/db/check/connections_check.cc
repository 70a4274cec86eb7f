#include "db/check/connections_check.h"

#include <memory>
#include <string>
#include <vector>

#include "db/session/database_connection.h"
#include "platform/ado_connection.h"

namespace grade_migrate {
namespace {

std::string Opened(int32_t opened, int32_t wanted) {
  return "connections: " + std::to_string(opened) + " of " + std::to_string(wanted) + " opened";
}

}  // namespace

CheckLine CheckConnections(const MigrationSettings& settings) {
  // Held open together, so that each counts against the limits while the
  // next is opened; closed when the check returns.
  std::vector<std::unique_ptr<TADOConnection>> extra;
  int32_t opened = 1;  // the check's own
  try {
    for (; opened < settings.connections; ++opened) {
      extra.push_back(std::make_unique<TADOConnection>());
      extra.back()->SetConnectionString(BuildConnectionString(settings));
      extra.back()->Open();
    }
  } catch (const Exception& failure) {
    const std::string text = Opened(opened, settings.connections);
    if (ConnectionLimitReached(failure)) {
      return {CheckSeverity::kWarning,
              text + "; a run goes on with " + std::to_string(opened) + ": " + failure.what()};
    }
    return {CheckSeverity::kError, text + ": " + failure.what()};
  }
  return {CheckSeverity::kOk, Opened(opened, settings.connections)};
}

}  // namespace grade_migrate
