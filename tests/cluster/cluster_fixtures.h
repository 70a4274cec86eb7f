// What the cluster tests share: a database of each test's own on the cluster
// with the nodes that a test took away brought back, a row whose insert waits
// on one node, each node's sessions, and what a run's output comes to.
#ifndef GRADE_MIGRATE_TESTS_CLUSTER_CLUSTER_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_CLUSTER_CLUSTER_FIXTURES_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/cluster_nodes.h"
#include "support/process.h"
#include "support/sql_session.h"
#include "support/test_database.h"

namespace grade_migrate::testing {

// Each test gets a database of its own on the cluster, and the nodes it
// killed or paused come back after it, so the next test has the whole cluster.
class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's database as node n sees it.
  const TestDatabase& node(int n) const { return db_->On(n); }

  void Kill(int n);
  void Restart(int n);
  void Pause(int n);
  void Resume(int n);

 private:
  std::unique_ptr<ClusterDatabase> db_;
  std::set<int> killed_;
  std::set<int> paused_;
};

// Makes the insert of the source row idx wait on node n as long as the hold
// lasts: a trigger that waits for a user lock that the hold's session on that
// node has (at most 25 s, under the tool's statement limit). The run that
// copies the row stays inside that pass meanwhile; on the other nodes the row
// goes in at once.
class RowHold {
 public:
  RowHold(const TestDatabase& node_db, int node, long idx);
  // Lets the waiting insert go on.
  void Release();

 private:
  std::string lock_;
  SqlSession session_;
};

// The idx of the agent's row at place (from 1) in idx order.
long AgentRow(const TestDatabase& db, const std::string& agent, int place);

// The ids of db's sessions on its node whose state starts with state. Asked
// without waiting for causality, so that a paused node answers too.
std::vector<std::string> NodeSessionsIn(const TestDatabase& db, const std::string& state);

// The number of nodes of the primary component as db's node sees it, asked
// without waiting for causality.
std::string ClusterSize(const TestDatabase& db);

// The rows of agent in ct_grade_core.
long StoredRows(const TestDatabase& db, const std::string& agent);

// The success total of the last pass summary line in a run's output, or
// nothing when it printed none.
std::optional<long> LastSuccess(const ProcessResult& run);

// The beginning of the line of a run refused because another holds the
// agent.
std::string RefusalLine(const std::string& agent);

// Whether out is the one line of a run refused because another holds agent:
// RefusalLine and the holder's host, pid, node and the end of its claim.
bool IsRefusal(const std::string& out, const std::string& agent);

// A failure line of a pass that lost its connection to the server.
const std::regex& LostConnectionLine();

// Runs that a claim still held refused, then the run that was not refused.
struct RunAfterRefusals {
  int refused = 0;
  std::chrono::duration<double> waited{};  // from the call to the start of the last run
  ProcessResult last;
};

// Runs the tool for agent on db every two seconds while each run is refused
// with RefusalLine and no more than limit has passed; expects (gtest) each
// refused run to have printed that line alone (IsRefusal).
RunAfterRefusals RunUntilNotRefused(const TestDatabase& db, const std::string& agent,
                                    std::chrono::seconds limit);

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_CLUSTER_CLUSTER_FIXTURES_H_
