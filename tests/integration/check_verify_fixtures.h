// Helpers of the tests of --check and --verify: what a test database holds.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "integration/grade_fixtures.h"
#include "support/scoped_login.h"
#include "support/tool_run.h"

namespace grade_migrate::testing {

// Everything both tables hold, as one checksum each: a test compares them
// before and after a run that must write nothing.
inline Rows TableChecksums(const TestDatabase& db) {
  return db.Query("checksum table player_grade, ct_grade_core extended");
}

// The idx of the agent's rows, in order.
inline std::vector<std::string> AgentIdx(const TestDatabase& db,
                                         const std::string& agent = kAgent) {
  std::vector<std::string> idx;
  for (const auto& row : db.Query("select idx from player_grade where plgr_agentid = " +
                                  SqlText(agent) + " order by idx")) {
    idx.push_back(row.at(0));
  }
  return idx;
}

// The lines of a --check run.
inline std::vector<std::string> Lines(const ProcessResult& run) { return ConsoleLines(run.out); }

// Whether a line of the run is exactly line.
inline bool HasLine(const ProcessResult& run, const std::string& line) {
  const std::vector<std::string> lines = Lines(run);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of the run that start with "error".
inline std::vector<std::string> Errors(const ProcessResult& run) {
  std::vector<std::string> errors;
  for (const std::string& line : Lines(run)) {
    if (line.rfind("error", 0) == 0) errors.push_back(line);
  }
  return errors;
}

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_
