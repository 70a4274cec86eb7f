// One session on a test server that stays open between statements, for a
// test that holds a lock while the tool runs.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SQL_SESSION_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SQL_SESSION_H_

#include <string>

#include "support/process.h"
#include "support/scratch_folder.h"
#include "support/test_database.h"

namespace grade_migrate::testing {

// The client of db's server on db, fed statement by statement. The destructor
// ends the client and with it the session, releasing whatever it holds. Not
// copyable. Throws std::runtime_error when the client cannot be started.
class SqlSession {
 public:
  explicit SqlSession(const TestDatabase& db);
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Runs sql (statements ending with ";") and waits until they are done; the
  // rows of their results, tab-separated fields as the client prints them.
  // Throws std::runtime_error with the client's message when a statement fails;
  // the session is gone then.
  Rows Run(const std::string& sql);

 private:
  std::string ReadLine();

  ScratchFolder folder_;  // holds the client's standard error
  Process client_;
  std::string pending_;  // read but not yet split into lines
  int marks_ = 0;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SQL_SESSION_H_
