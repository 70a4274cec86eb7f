#include "db/database_connection.h"

namespace grade_migrate {
namespace {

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
