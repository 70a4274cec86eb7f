#include "db/database_connection.h"

#include <string_view>

#include "db/agent_lock.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Values that do not fit their column (too long, a character the column's
// character set lacks) are refused instead of being cut or replaced, whatever
// mode the server runs in.
constexpr const char* kStrictSession =
    "set session sql_mode = concat_ws(',', nullif(@@session.sql_mode, ''), 'STRICT_ALL_TABLES')";

// Takes the run's named lock without waiting: 1 when taken, 0 when another
// session holds it.
constexpr std::string_view kTakeAgentLock = "get_lock(name, 0)";

// ODBC's quoting of an attribute value: braces around a value holding ";",
// "{" or "}", with "}" doubled, so such a password connects as typed.
std::string OdbcValue(const std::string& value) {
  if (value.find_first_of(";{}") == std::string::npos) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  return quoted + "}";
}

// A double quote inside the quoted Extended Properties is doubled.
std::string DoubleQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

// Makes the session strict and takes the agent's lock, which the session
// holds until it ends: a killed run never leaves it behind.
void PrepareSession(TADOConnection& connection, const std::string& agent) {
  TADOQuery session;
  session.SetConnection(&connection);
  session.SetParamCheck(false);
  session.SetSQL(kStrictSession);
  session.ExecSQL();
  session.SetSQL(AgentLockQuery(kTakeAgentLock));
  session.Parameters() = {agent};
  session.Open();
  if (session.FieldByName("value").AsInteger() != 1) {
    throw EDatabaseError("Another run for agent '" + agent + "' is in progress");
  }
}

}  // namespace

std::string BuildConnectionString(const MigrationSettings& settings) {
  std::string attributes =
      "DSN=" + OdbcValue(settings.dsn) + ";DESCRIPTION=" + OdbcValue(settings.description) +
      ";SERVER=" + OdbcValue(settings.server) + ";UID=" + OdbcValue(settings.uid) +
      ";PWD=" + OdbcValue(settings.pwd) + ";DATABASE=" + OdbcValue(settings.database) +
      ";PORT=" + OdbcValue(settings.port);
  return "Provider=" + settings.provider +
         ";Password=;Persist Security Info=True;User ID=;Extended Properties=\"" +
         DoubleQuotes(attributes) + "\";Initial Catalog=";
}

DatabaseObjects CreateDatabaseObjects() {
  DatabaseObjects objects;
  objects.connection = std::make_unique<TADOConnection>();
  objects.source = std::make_unique<TADOQuery>();
  objects.boundary = std::make_unique<TADOQuery>();
  objects.target = std::make_unique<TADOQuery>();
  return objects;
}

void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings) {
  objects.connection->SetConnectionString(BuildConnectionString(settings));
  objects.connection->Open();
  PrepareSession(*objects.connection, settings.agent_identifier);
  objects.source->SetConnection(objects.connection.get());
  objects.boundary->SetConnection(objects.connection.get());
  objects.target->SetConnection(objects.connection.get());
  objects.source->SetParamCheck(false);
}

void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept {
  objects.target.reset();
  objects.boundary.reset();
  objects.source.reset();
  objects.connection.reset();
}

}  // namespace grade_migrate
