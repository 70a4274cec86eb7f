#include "db/session/settings_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// A decimal number from low to high, digits only.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

ESettingsError UnreadablePasswordFile(const std::string& path, int error) {
  return ESettingsError("GRADE_MIGRATE_PWD_FILE names a file that cannot be read: '" + path +
                        "': " + std::strerror(error));
}

// The first line of the file at path without its line end (LF or CR LF); the
// whole text when it has no line end. Reads no further than that line.
std::string ReadPasswordFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw UnreadablePasswordFile(path, errno);
  std::string text;
  char buffer[256];
  int error = 0;
  while (error == 0) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
      if (std::memchr(buffer, '\n', static_cast<size_t>(count)) != nullptr) break;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  close(fd);
  if (error != 0) throw UnreadablePasswordFile(path, error);
  text.erase(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// GRADE_MIGRATE_PWD or the file of GRADE_MIGRATE_PWD_FILE, not both; empty
// when neither is set.
std::string ReadPassword(const EnvironmentLookup& lookup) {
  std::optional<std::string> password = lookup("GRADE_MIGRATE_PWD");
  std::optional<std::string> file = lookup("GRADE_MIGRATE_PWD_FILE");
  if (password && file) {
    throw ESettingsError(
        "GRADE_MIGRATE_PWD and GRADE_MIGRATE_PWD_FILE are both set: give the password in only "
        "one of them");
  }
  if (file) return ReadPasswordFile(*file);
  return password.value_or("");
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

ESettingsError BadServer(const std::string& list, const std::string& why) {
  return ESettingsError("GRADE_MIGRATE_SERVER " + why + " in '" + list + "'");
}

// One entry of the server list: "host", "host:port", "[v6 address]" or
// "[v6 address]:port"; a bare v6 address (more than one ":") has no port.
ServerAddress ParseServer(const std::string& list, const std::string& entry,
                          const std::string& default_port) {
  ServerAddress address{entry, default_port};
  size_t colon = std::string::npos;
  if (entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string::npos) throw BadServer(list, "has an unclosed '['");
    address.host = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') throw BadServer(list, "has text after ']'");
      colon = close + 1;
    }
  } else if (entry.find(':') == entry.rfind(':')) {
    colon = entry.find(':');
    address.host = entry.substr(0, colon);
  }
  if (colon != std::string::npos) address.port = entry.substr(colon + 1);
  int32_t port = 0;
  if (address.host.empty()) throw BadServer(list, "has an entry without a host");
  if (!ParseNumber(address.port, 1, 65535, port)) {
    throw BadServer(list, "has a port that is no number from 1 to 65535, '" + address.port + "',");
  }
  return address;
}

std::vector<ServerAddress> ParseServers(const std::string& list, const std::string& port) {
  std::vector<ServerAddress> servers;
  size_t start = 0;
  while (true) {
    size_t comma = std::min(list.find(',', start), list.size());
    std::string entry = TrimBlanks(list.substr(start, comma - start));
    if (entry.empty()) throw BadServer(list, "has an empty entry");
    servers.push_back(ParseServer(list, entry, port));
    if (comma == list.size()) return servers;
    start = comma + 1;
  }
}

// Reads the variable name into value when it is set. Throws ESettingsError,
// whose range says what it must be, unless it is a number from low to high.
void ReadNumber(const EnvironmentLookup& lookup, const char* name, int32_t low, int32_t high,
                const char* range, int32_t& value) {
  std::optional<std::string> text = lookup(name);
  if (!text) return;
  if (!ParseNumber(*text, low, high, value)) {
    throw ESettingsError(std::string(name) + " must be " + range + ", not '" + *text + "'");
  }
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
    if (std::optional<std::string> value = lookup(name)) field = *value;
  };
  read("GRADE_MIGRATE_PROVIDER", settings.provider);
  read("GRADE_MIGRATE_DSN", settings.dsn);
  read("GRADE_MIGRATE_DESCRIPTION", settings.description);
  read("GRADE_MIGRATE_SERVER", settings.server);
  read("GRADE_MIGRATE_UID", settings.uid);
  read("GRADE_MIGRATE_DATABASE", settings.database);
  read("GRADE_MIGRATE_PORT", settings.port);
  read("GRADE_MIGRATE_AGENT", settings.agent_identifier);

  if (settings.agent_identifier.empty()) {
    throw ESettingsError("GRADE_MIGRATE_AGENT is not set: name the agent whose rows to copy");
  }
  int32_t port = 0;
  if (!ParseNumber(settings.port, 1, 65535, port)) {
    throw ESettingsError("GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '" +
                         settings.port + "'");
  }
  settings.servers = ParseServers(settings.server, settings.port);
  ReadNumber(lookup, "GRADE_MIGRATE_MAX_FAILED_PASSES", 1, INT32_MAX, "a positive number",
             settings.max_failed_passes);
  ReadNumber(lookup, "GRADE_MIGRATE_CONNECTIONS", 1, 3, "a number from 1 to 3",
             settings.connections);
  // Last, so that a password file is read only for settings that are valid.
  settings.pwd = ReadPassword(lookup);
  return settings;
}

std::optional<MetricsSettings> ReadMetricsSettings(const EnvironmentLookup& lookup) {
  std::optional<std::string> file = lookup("GRADE_MIGRATE_METRICS_FILE");
  if (!file || file->empty()) return std::nullopt;
  return MetricsSettings{*file, lookup("GRADE_MIGRATE_AGENT").value_or("")};
}

}  // namespace grade_migrate
