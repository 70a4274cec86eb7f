/*
 * Builds a run's settings by asking the given lookup for one variable after another, writing over
 * the values the settings object starts with. Numbers are accepted only as plain digits within
 * their range, and the first value refused ends the reading with ESettingsError, so a caller never
 * receives half-checked settings.
 */
#include "db/settings_reader.h"

#include <charconv>
#include <cstdlib>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// A decimal number from low to high, digits only.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  // Refuses signs and blanks up front, since from_chars would accept a leading minus.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int32_t comes back as an error, but one merely out of range has already
  // been stored: "70000" against 1 to 65535 returns false with value at 70000.
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

MigrationSettings ReadMigrationSettings(const EnvironmentLookup& lookup) {
  MigrationSettings settings;
  auto read = [&lookup](const char* name, std::string& field) {
    // A variable set to empty text still replaces the starting value; only an unset one leaves it.
    if (std::optional<std::string> value = lookup(name)) field = *value;
  };
  read("GRADE_MIGRATE_PROVIDER", settings.provider);
  read("GRADE_MIGRATE_DSN", settings.dsn);
  read("GRADE_MIGRATE_DESCRIPTION", settings.description);
  read("GRADE_MIGRATE_SERVER", settings.server);
  read("GRADE_MIGRATE_UID", settings.uid);
  read("GRADE_MIGRATE_PWD", settings.pwd);
  read("GRADE_MIGRATE_DATABASE", settings.database);
  read("GRADE_MIGRATE_PORT", settings.port);
  read("GRADE_MIGRATE_AGENT", settings.agent_identifier);

  if (settings.agent_identifier.empty()) {
    throw ESettingsError("GRADE_MIGRATE_AGENT is not set: name the agent whose rows to copy");
  }
  // Parsed for the check alone; the settings keep the port as text.
  int32_t port = 0;
  if (!ParseNumber(settings.port, 1, 65535, port)) {
    throw ESettingsError("GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '" +
                         settings.port + "'");
  }
  if (std::optional<std::string> bound = lookup("GRADE_MIGRATE_MAX_FAILED_PASSES")) {
    if (!ParseNumber(*bound, 1, INT32_MAX, settings.max_failed_passes)) {
      throw ESettingsError("GRADE_MIGRATE_MAX_FAILED_PASSES must be a positive number, not '" +
                           *bound + "'");
    }
  }
  return settings;
}

}  // namespace grade_migrate
