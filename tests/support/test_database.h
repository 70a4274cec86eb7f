// A throwaway database with the tool's two tables on the test server, and
// runs of the built tool against it.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_

#include <map>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace grade_migrate::testing {

using Rows = std::vector<std::vector<std::string>>;

// True when the test script has started a server (GM_MYSQL is set).
bool ServerAvailable();

// An SQL string literal holding text exactly (quotes and backslashes escaped).
std::string SqlText(const std::string& text);

// Creates a database of its own with the tables of sql/schema.sql; drops it
// when destroyed. Every statement runs through the mariadb client as root.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& name() const { return name_; }

  // Runs sql (one or more statements); the rows of the last result, NULL as
  // "NULL". Throws std::runtime_error when the client fails.
  Rows Query(const std::string& sql) const;
  // The first column of the first row of Query(sql).
  std::string Value(const std::string& sql) const;

  // Runs the tool for agent with the test server's settings, this database
  // and env on top (an empty value unsets a variable).
  ProcessResult RunTool(const std::string& agent, std::map<std::string, std::string> env = {},
                        const std::string& stdout_path = "") const;

 private:
  std::string name_;
};

// A loopback port on which nothing listens (taken and given back at once).
int ClosedPort();

// The tool's standard output split into lines; each line must end in CR LF
// (a line that does not is returned with a trailing "<no CR LF>").
std::vector<std::string> ConsoleLines(const std::string& out);

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_TEST_DATABASE_H_
