#include "db/session/settings_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The longest pause after a pass: a minute. Runs further apart than that
// are a schedule, which cron or a timer keep.
constexpr int32_t kLongestPauseMs = 60000;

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

// The comma-separated entries of list, each without the blanks around it;
// an empty one where two commas meet or the list is empty.
std::vector<std::string> ListEntries(const std::string& list) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (true) {
    size_t comma = std::min(list.find(',', start), list.size());
    entries.push_back(TrimBlanks(list.substr(start, comma - start)));
    if (comma == list.size()) return entries;
    start = comma + 1;
  }
}

std::vector<ServerAddress> ParseServers(const std::string& list, const std::string& port) {
  std::vector<ServerAddress> servers;
  for (const std::string& entry : ListEntries(list)) {
    if (entry.empty()) throw BadServer(list, "has an empty entry");
    servers.push_back(ParseServer(list, entry, port));
  }
  return servers;
}

ESettingsError BadLoad(const std::string& list, const std::string& why) {
  return ESettingsError("GRADE_MIGRATE_MAX_LOAD " + why + " in '" + list + "'");
}

// One entry of GRADE_MIGRATE_MAX_LOAD, "name=bound". The name goes into no
// statement's text, but is held to the characters of a status variable's
// name all the same, so that a typing error shows here.
LoadBound ParseLoadBound(const std::string& list, const std::string& entry) {
  static constexpr std::string_view kNameCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  const size_t equals = entry.find('=');
  if (equals == std::string::npos) {
    throw BadLoad(list, "has an entry without '=' and a bound, '" + entry + "',");
  }
  LoadBound bound;
  bound.name = TrimBlanks(entry.substr(0, equals));
  if (bound.name.empty() || bound.name.find_first_not_of(kNameCharacters) != std::string::npos) {
    throw BadLoad(list, "has a name of other than letters, digits and '_', '" + bound.name + "',");
  }
  const std::string limit = TrimBlanks(entry.substr(equals + 1));
  if (!ParseNumber(limit, 0, INT32_MAX, bound.limit)) {
    throw BadLoad(list, "has a bound that is no number from 0 to 2147483647, '" + limit + "',");
  }
  return bound;
}

// GRADE_MIGRATE_MAX_LOAD's bounds; none when it is unset or empty.
std::vector<LoadBound> ReadLoadBounds(const EnvironmentLookup& lookup) {
  std::optional<std::string> list = lookup("GRADE_MIGRATE_MAX_LOAD");
  std::vector<LoadBound> bounds;
  if (!list || list->empty()) return bounds;
  for (const std::string& entry : ListEntries(*list)) {
    if (entry.empty()) throw BadLoad(*list, "has an empty entry");
    bounds.push_back(ParseLoadBound(*list, entry));
  }
  return bounds;
}

// Reads the variable name into value when it is set. Throws ESettingsError,
// which gives the range, unless it is a number from low to high.
void ReadNumber(const EnvironmentLookup& lookup, const char* name, int32_t low, int32_t high,
                int32_t& value) {
  std::optional<std::string> text = lookup(name);
  if (!text) return;
  if (!ParseNumber(*text, low, high, value)) {
    throw ESettingsError(std::string(name) + " must be a number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ", not '" + *text + "'");
  }
}

// The seconds of the unit a time ends with; none when it ends otherwise.
std::optional<int32_t> UnitSeconds(char unit) {
  switch (unit) {
    case 's':
      return 1;
    case 'm':
      return 60;
    case 'h':
      return 3600;
    case 'd':
      return 24 * 3600;
    default:
      return std::nullopt;
  }
}

// GRADE_MIGRATE_FULL_LOOK_EVERY: a whole number of seconds, or of the unit
// that follows it.
std::chrono::seconds ReadFullLookEvery(const EnvironmentLookup& lookup) {
  std::optional<std::string> text = lookup("GRADE_MIGRATE_FULL_LOOK_EVERY");
  if (!text) return std::chrono::seconds(0);
  constexpr int32_t kLongest = 366 * 24 * 3600;
  std::string number = *text;
  std::optional<int32_t> unit = number.empty() ? std::nullopt : UnitSeconds(number.back());
  if (unit) number.pop_back();
  int32_t count = 0;
  if (!ParseNumber(number, 0, kLongest / unit.value_or(1), count)) {
    throw ESettingsError(
        "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
        "unit s, m, h or d (e.g. 90s, 30m, 1h), not '" +
        *text + "'");
  }
  return std::chrono::seconds(int64_t{count} * unit.value_or(1));
}

// The agent, which a run cannot do without.
std::string ReadAgent(const EnvironmentLookup& lookup) {
  std::optional<std::string> agent = lookup("GRADE_MIGRATE_AGENT");
  if (!agent || agent->empty()) {
    throw ESettingsError(std::string("GRADE_MIGRATE_AGENT is ") + (agent ? "empty" : "not set") +
                         ": name the agent whose rows to copy");
  }
  return *agent;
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
  settings.agent_identifier = ReadAgent(lookup);
  int32_t port = 0;
  if (!ParseNumber(settings.port, 1, 65535, port)) {
    throw ESettingsError("GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '" +
                         settings.port + "'");
  }
  settings.servers = ParseServers(settings.server, settings.port);
  ReadNumber(lookup, "GRADE_MIGRATE_MAX_FAILED_PASSES", 1, INT32_MAX, settings.max_failed_passes);
  ReadNumber(lookup, "GRADE_MIGRATE_CONNECTIONS", 1, 3, settings.connections);
  ReadNumber(lookup, "GRADE_MIGRATE_PAUSE_MS", 0, kLongestPauseMs, settings.pause_ms);
  settings.max_load = ReadLoadBounds(lookup);
  settings.full_look_every = ReadFullLookEvery(lookup);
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
