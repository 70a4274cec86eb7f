#include "db/session/database_connection.h"

#include <exception>
#include <future>
#include <string_view>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Values that do not fit their column (too long, a character the column's
// character set lacks) are refused instead of being cut or replaced, whatever
// mode the server runs in.
constexpr const char* kStrictSession =
    "set session sql_mode = concat_ws(',', nullif(@@session.sql_mode, ''), 'STRICT_ALL_TABLES')";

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

// On a cluster node, every read first waits until the node has applied what
// the cluster committed before it: a node that lags behind never shows rows
// as pending that another node's run has copied.
constexpr const char* kCausalReads = "set session wsrep_sync_wait = 1";

// Makes the session strict and reads causally on a cluster; whether the
// server is a cluster node.
bool PrepareSession(TADOConnection& connection) {
  TADOQuery session;
  session.SetConnection(&connection);
  session.SetParamCheck(false);
  session.SetSQL(kStrictSession);
  session.ExecSQL();
  bool on_cluster = IsClusterNode(connection);
  if (on_cluster) {
    session.SetSQL(kCausalReads);
    session.ExecSQL();
  }
  return on_cluster;
}

// Opens connection to entry index of the settings' servers.
void OpenServer(TADOConnection& connection, const MigrationSettings& settings, size_t index) {
  MigrationSettings one = settings;
  one.server = settings.servers[index].host;
  one.port = settings.servers[index].port;
  connection.SetConnectionString(BuildConnectionString(one));
  connection.Open();
}

// Opens the connection to the first server of the list that answers, from
// the one at index first on and around; index is left at that server.
// Throws the failure of the first one tried when none answers.
void OpenFirstAnswering(TADOConnection& connection, const MigrationSettings& settings,
                        size_t& index) {
  std::exception_ptr first_failure;
  for (size_t tried = 0; tried < settings.servers.size(); ++tried) {
    size_t candidate = (index + tried) % settings.servers.size();
    try {
      OpenServer(connection, settings, candidate);
      index = candidate;
      return;
    } catch (const EDatabaseError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  std::rethrow_exception(first_failure);
}

void AttachStatements(DatabaseObjects& objects, bool attach) {
  objects.source->SetConnection(attach ? objects.connection.get() : nullptr);
  objects.boundary->SetConnection(attach ? objects.connection.get() : nullptr);
  objects.middle->SetConnection(attach ? objects.connection.get() : nullptr);
  objects.rows->SetConnection(attach ? objects.rows_connection.get() : nullptr);
  objects.target->SetConnection(attach ? objects.write_connection.get() : nullptr);
  objects.check->SetConnection(attach ? objects.write_connection.get() : nullptr);
}

// The other connections go to the server that the first one reached: on a
// cluster, a run's reads and writes are on one node. They are opened one
// after the other: this connector's connect is not safe to run on two
// threads at once.
void Connect(DatabaseObjects& objects, const MigrationSettings& settings) {
  OpenFirstAnswering(*objects.connection, settings, objects.server);
  OpenServer(*objects.rows_connection, settings, objects.server);
  OpenServer(*objects.write_connection, settings, objects.server);
  if (!objects.claim) {
    objects.claim =
        std::make_unique<AgentClaim>(*objects.write_connection, settings.agent_identifier);
  }
  // The reading sessions are made ready while the claim is taken.
  std::future<void> reading =
      std::async(std::launch::async, [&objects] { PrepareSession(*objects.connection); });
  std::future<void> rows =
      std::async(std::launch::async, [&objects] { PrepareSession(*objects.rows_connection); });
  objects.claim->Take(PrepareSession(*objects.write_connection));
  reading.get();
  rows.get();
  AttachStatements(objects, true);
  objects.source->SetParamCheck(false);
  objects.rows->SetParamCheck(false);
  ++objects.connects;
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
  objects.rows_connection = std::make_unique<TADOConnection>();
  objects.write_connection = std::make_unique<TADOConnection>();
  objects.source = std::make_unique<TADOQuery>();
  objects.boundary = std::make_unique<TADOQuery>();
  objects.middle = std::make_unique<TADOQuery>();
  objects.rows = std::make_unique<TADOQuery>();
  objects.check = std::make_unique<TADOQuery>();
  objects.target = std::make_unique<TADOQuery>();
  return objects;
}

void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings) {
  objects.server = 0;
  Connect(objects, settings);
}

void ReconnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings) {
  AttachStatements(objects, false);
  objects.connection->Close();
  objects.rows_connection->Close();
  objects.write_connection->Close();
  Connect(objects, settings);
}

bool LostConnection(const Exception& failure) {
  if (const auto* ole = dynamic_cast<const EOleException*>(&failure)) {
    if (ole->sql_state().rfind("08", 0) == 0) return true;
  }
  std::string_view message = failure.what();
  return message.find("gone away") != std::string_view::npos ||
         message.find("Lost connection") != std::string_view::npos ||
         message.find("Connection is not open") != std::string_view::npos;
}

void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept {
  if (objects.claim) objects.claim->Release();
  objects.claim.reset();
  objects.check.reset();
  objects.target.reset();
  objects.rows.reset();
  objects.middle.reset();
  objects.boundary.reset();
  objects.source.reset();
  objects.write_connection.reset();
  objects.rows_connection.reset();
  objects.connection.reset();
}

}  // namespace grade_migrate
