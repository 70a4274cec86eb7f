/*
 * Takes nodes of a test cluster away and brings them back, stalls one row's insert on one node,
 * and reads sessions, tables and a run's console output for the tests. The killed and paused sets
 * hold what the cluster is still owed, and TearDown works them off.
 */
#include "cluster/cluster_fixtures.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "integration/fault_fixtures.h"
#include "support/cluster_nodes.h"

namespace grade_migrate::testing {

void ClusterTest::SetUp() {
  // GTEST_SKIP returns at once, so db_ stays null; gtest then leaves out the test body but still
  // calls TearDown, which finds both sets empty.
  if (!ClusterAvailable()) GTEST_SKIP() << "no cluster: run under tests/support/own_cluster.sh";
  db_ = std::make_unique<ClusterDatabase>();
}

void ClusterTest::TearDown() {
  // Loops over a copy, because Resume erases from paused_ and would invalidate the iterator in
  // use; the same goes for Restart and killed_.
  for (int n : std::set<int>(paused_)) Resume(n);
  for (int n : std::set<int>(killed_)) Restart(n);
}

void ClusterTest::Kill(int n) {
  ControlNode(NodeAction::kKill, n);
  killed_.insert(n);
  // A node killed while paused needs a restart only, so TearDown must not resume it as well.
  paused_.erase(n);
}

void ClusterTest::Restart(int n) {
  ControlNode(NodeAction::kRestart, n);
  killed_.erase(n);
}

void ClusterTest::Pause(int n) {
  ControlNode(NodeAction::kPause, n);
  paused_.insert(n);
}

void ClusterTest::Resume(int n) {
  ControlNode(NodeAction::kResume, n);
  paused_.erase(n);
}

RowHold::RowHold(const TestDatabase& node_db, int node, long idx)
    : lock_("gm_hold_" + node_db.name()), session_(node_db) {
  // The lock must be taken before the trigger exists, or an insert in between would get through.
  // It belongs to session_'s connection, so it lasts until Release or the end of that session.
  session_.Run("do get_lock(" + SqlText(lock_) + ", 0);");
  node_db.Query("drop trigger if exists hold");
  // On that node alone: each node runs the trigger for the rows it applies.
  AddRowTrigger(
      node_db, "hold", std::to_string(idx) + " and @@port = " + std::to_string(NodePort(node)),
      "do get_lock(" + SqlText(lock_) + ", 25); do release_lock(" + SqlText(lock_) + ");");
}

// The trigger stays in place: the waiting insert gets the lock, gives it back at once, and later
// inserts pass the same way.
void RowHold::Release() { session_.Run("do release_lock(" + SqlText(lock_) + ");"); }

long AgentRow(const TestDatabase& db, const std::string& agent, int place) {
  return std::stol(db.Value("select idx from player_grade where plgr_agentid = " + SqlText(agent) +
                            " order by idx limit " + std::to_string(place - 1) + ", 1"));
}

std::vector<std::string> NodeSessionsIn(const TestDatabase& db, const std::string& state) {
  std::vector<std::string> ids;
  Rows rows = db.Query(
      "set session wsrep_sync_wait = 0; "
      "select id, coalesce(state, '') from information_schema.processlist "
      "where db = database() and id <> connection_id()");
  for (const auto& row : rows) {
    // A prefix test, so an empty state matches each session found; coalesce keeps those whose
    // state is NULL.
    if (row.size() == 2 && row[1].rfind(state, 0) == 0) ids.push_back(row[0]);
  }
  return ids;
}

std::string ClusterSize(const TestDatabase& db) {
  return db.Value(
      "set session wsrep_sync_wait = 0; select variable_value "
      "from information_schema.global_status where variable_name = 'wsrep_cluster_size'");
}

long StoredRows(const TestDatabase& db, const std::string& agent) {
  return std::stol(
      db.Value("select count(*) from ct_grade_core where agent_id = " + SqlText(agent)));
}

std::optional<long> LastSuccess(const ProcessResult& run) {
  static const std::regex kSummary(R"(---->success: (-?\d+), failed: -?\d+)");
  std::optional<long> last;
  for (const std::string& line : ConsoleLines(run.out)) {
    std::smatch match;
    // Each match overwrites the one before, so summaries with success 1000 and then 2000 give
    // 2000.
    if (std::regex_search(line, match, kSummary)) last = std::stol(match[1].str());
  }
  return last;
}

std::string RefusalLine(const std::string& agent) {
  return "EDatabaseError: Another run for agent '" + agent + "' is in progress";
}

bool IsRefusal(const std::string& out, const std::string& agent) {
  static const std::regex kHolder(
      R"( \(host [^,]+, pid \d+, node 127\.0\.0\.1:\d+, claim runs until )"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)\r\n)");
  const std::string line = RefusalLine(agent);
  // regex_match must use up the whole rest, CRLF included, so output after the refusal line makes
  // this false.
  return out.rfind(line, 0) == 0 && std::regex_match(out.substr(line.size()), kHolder);
}

const std::regex& LostConnectionLine() {
  // What the connector reports, depending on the moment the connection went.
  static const std::regex kLost = OleLine(
      "(Lost connection to server during query|Server has gone away|"
      "Server shutdown in progress).*");
  return kLost;
}

RunAfterRefusals RunUntilNotRefused(const TestDatabase& db, const std::string& agent,
                                    std::chrono::seconds limit) {
  RunAfterRefusals result;
  auto start = std::chrono::steady_clock::now();
  while (true) {
    // Taken before the run starts, so waited leaves out the last run's own duration.
    result.waited = std::chrono::steady_clock::now() - start;
    result.last = ToolRun(db, agent).Run();
    bool refused = result.last.exit_status == 75 &&
                   result.last.out.find("Another run for agent") != std::string::npos;
    // The limit is checked after a run, so at least one takes place, and past the limit last may
    // itself be a refusal that refused does not count.
    if (!refused || std::chrono::steady_clock::now() - start >= limit) return result;
    ++result.refused;
    EXPECT_TRUE(IsRefusal(result.last.out, agent)) << result.last.out;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

}  // namespace grade_migrate::testing
