/*
 * Reads the server's status in one query and turns it into the reasons why a pass must wait.
 * ReadLoad stores one value per bound, in the order of the bounds, and LoadExcess pairs the two by
 * index, so both need the same list. The flow-control counter is a running total that tells
 * something only as a difference, so LoadExcess also takes the earlier reading.
 */
#include "db/session/server_load.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Grows while flow control holds the node's commits back: a node of the
// cluster that cannot keep up has asked the others to pause.
constexpr const char* kPausedNs = "WSREP_FLOW_CONTROL_PAUSED_NS";

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

template <typename Number>
bool ParseWhole(const std::string& text, Number& value) {
  // from_chars skips no leading space and stops at the first character it can't use, so the end
  // check turns away "57 ms" while "57" passes.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The status variables of those names that the server has, by their names
// in upper case. information_schema compares the names without regard to
// case.
std::map<std::string, std::string> ReadStatus(TADOConnection& connection,
                                              const std::vector<std::string>& names) {
  // Starts with one mark, so names must not be empty; ReadLoad ensures this by adding kPausedNs.
  // Three names give "?, ?, ?".
  std::string placeholders = "?";
  for (size_t i = 1; i < names.size(); ++i) placeholders += ", ?";
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(
      "select variable_name name, variable_value value from information_schema.global_status "
      "where variable_name in (" +
      placeholders + ")");
  query.Parameters().assign(names.begin(), names.end());
  query.Open();
  std::map<std::string, std::string> status;
  for (; !query.Eof(); query.Next()) {
    // Keys are in upper case because the server may spell a name differently from the bound;
    // BoundValue folds its name likewise, and kPausedNs is already written so.
    status[Upper(query.FieldByName("name").AsString())] = query.FieldByName("value").AsString();
  }
  return status;
}

StatusValue BoundValue(const std::map<std::string, std::string>& status, const LoadBound& bound) {
  auto found = status.find(Upper(bound.name));
  if (found == status.end()) {
    throw ESettingsError("GRADE_MIGRATE_MAX_LOAD names '" + bound.name +
                         "', which is no status variable of the server");
  }
  StatusValue value;
  value.text = found->second;
  if (!ParseWhole(value.text, value.number)) {
    throw ESettingsError("GRADE_MIGRATE_MAX_LOAD names '" + bound.name +
                         "', whose value on the server is no number: '" + value.text + "'");
  }
  return value;
}

}  // namespace

LoadReading ReadLoad(TADOConnection& connection, const std::vector<LoadBound>& bounds) {
  std::vector<std::string> names;
  for (const LoadBound& bound : bounds) names.push_back(bound.name);
  names.push_back(kPausedNs);
  const std::map<std::string, std::string> status = ReadStatus(connection, names);
  LoadReading reading;
  for (const LoadBound& bound : bounds) reading.values.push_back(BoundValue(status, bound));
  auto paused = status.find(kPausedNs);
  int64_t paused_ns = 0;
  // Unlike a bound's variable, a missing or unreadable counter is no error: paused_ns stays empty
  // and LoadExcess leaves flow control out.
  if (paused != status.end() && ParseWhole(paused->second, paused_ns)) {
    reading.paused_ns = paused_ns;
  }
  return reading;
}

std::string LoadExcess(const std::vector<LoadBound>& bounds, const LoadReading& now,
                       const std::optional<LoadReading>& before) {
  std::string excess;
  auto add = [&excess](const std::string& part) { excess += (excess.empty() ? "" : ", ") + part; };
  for (size_t i = 0; i < bounds.size(); ++i) {
    // A value equal to its limit passes: with a limit of 40, 40 adds nothing and 41 does.
    if (now.values[i].number > bounds[i].limit) {
      add(bounds[i].name + " " + now.values[i].text + " > " + std::to_string(bounds[i].limit));
    }
  }
  // Needs a counter in both readings; one that fell, as after a server restart, counts as no
  // pause. Growth of 1,500,000 ns gives 2,499,999 / 1,000,000, so 2 ms.
  if (before && before->paused_ns && now.paused_ns && *now.paused_ns > *before->paused_ns) {
    // Rounded up: a pause of any length shows.
    const int64_t ms = (*now.paused_ns - *before->paused_ns + kNanosecondsPerMillisecond - 1) /
                       kNanosecondsPerMillisecond;
    add("flow control paused the node for " + std::to_string(ms) + " ms since the last look");
  }
  return excess;
}

}  // namespace grade_migrate
