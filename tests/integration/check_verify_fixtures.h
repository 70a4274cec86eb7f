// Helpers of the tests of --check and --verify: what a test database holds.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_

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

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_CHECK_VERIFY_FIXTURES_H_
