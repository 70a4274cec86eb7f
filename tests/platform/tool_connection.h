// A connection to the test's own database, opened as the tool opens its
// connections, and a statement on it, for the platform's tests on the server.
#ifndef GRADE_MIGRATE_TESTS_PLATFORM_TOOL_CONNECTION_H_
#define GRADE_MIGRATE_TESTS_PLATFORM_TOOL_CONNECTION_H_

#include <optional>
#include <string>

#include "db/session/database_connection.h"
#include "db/session/settings_reader.h"
#include "integration/grade_fixtures.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"
#include "platform/component_runtime.h"

namespace grade_migrate::testing {

class ToolConnectionTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    CoInitialize(nullptr);
    std::string database = db().name();
    MigrationSettings settings =
        ReadMigrationSettings([&](const std::string& name) -> std::optional<std::string> {
          if (name == "GRADE_MIGRATE_DATABASE") return database;
          if (name == "GRADE_MIGRATE_AGENT") return "platform test";
          return ProcessEnvironment(name);
        });
    connection_.SetConnectionString(BuildConnectionString(settings));
    connection_.Open();
    query_.SetConnection(&connection_);
  }

  void TearDown() override {
    query_.SetConnection(nullptr);
    connection_.Close();
    CoUninitialize();
  }

  TADOConnection connection_;
  TADOQuery query_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_PLATFORM_TOOL_CONNECTION_H_
