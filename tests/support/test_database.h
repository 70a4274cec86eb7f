// A throwaway database with the tool's two tables on a test server, and the
// settings of a run of the built tool against it.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace grade_migrate::testing {

using Rows = std::vector<std::vector<std::string>>;

// True when the test script has started a server (GM_MYSQL is set).
bool ServerAvailable();

// How the tests reach one server.
struct TestServer {
  std::string client;  // the mariadb client as root, a command prefix like GM_MYSQL's
  // The tool's settings for this server, under those a run sets itself.
  std::map<std::string, std::string> tool_env;
};

// The server that the test script started: GM_MYSQL, and the tool's settings
// from the environment.
TestServer SharedServer();

// An SQL string literal holding text exactly (quotes and backslashes escaped).
std::string SqlText(const std::string& text);

// Creates a database of its own with the tables of sql/schema.sql; drops it
// when destroyed. Every statement runs through the server's client.
class TestDatabase {
 public:
  // On the shared server.
  TestDatabase() : TestDatabase(SharedServer()) {}
  explicit TestDatabase(TestServer server);
  // The database name, made by another TestDatabase, as server sees it: a
  // node of a cluster where it was made on another node. Not dropped.
  TestDatabase(TestServer server, std::string name);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& name() const { return name_; }
  const std::string& client() const { return server_.client; }

  // Runs sql (one or more statements); the rows of the last result, NULL as
  // "NULL". Throws std::runtime_error when the client fails.
  Rows Query(const std::string& sql) const;
  // The first column of the first row of Query(sql).
  std::string Value(const std::string& sql) const;

  // The environment of a run of the tool for agent on this database: env,
  // and the agent, the database and the server's settings where env leaves
  // them out (an empty value unsets a variable).
  std::map<std::string, std::string> ToolEnv(const std::string& agent,
                                             std::map<std::string, std::string> env = {}) const;

 private:
  TestServer server_;
  std::string name_;
  bool owned_;
};

// A loopback port on which nothing listens (taken and given back at once).
int ClosedPort();

// The tool's standard output split into lines; each line must end in CR LF
// (a line that does not is returned with a trailing "<no CR LF>").
std::vector<std::string> ConsoleLines(const std::string& out);

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_
