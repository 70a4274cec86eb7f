// The nodes of the Galera cluster that tests/support/own_cluster.sh starts
// (scripts/lib/cluster.sh): a database on all of them, each node's view of
// it, and a node killed, restarted or paused while the tool runs.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_CLUSTER_NODES_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_CLUSTER_NODES_H_

#include <memory>
#include <string>
#include <vector>

#include "support/test_database.h"

namespace grade_migrate::testing {

// True when a cluster was started (GM_CLUSTER_DIR and its nodes' variables).
bool ClusterAvailable();

// The number of nodes; they are numbered from 1.
int ClusterNodes();

// Node n's SQL port.
int NodePort(int node);

// Node n's SQL address, "127.0.0.1:<port>".
std::string NodeAddress(int node);

// The addresses of the nodes given, in that order, comma-separated: a host
// list for GRADE_MIGRATE_SERVER.
std::string HostList(const std::vector<int>& nodes);

// Node n as tests reach it: its client, whose reads wait until the node has
// applied what the cluster committed before them, and the tool's settings
// for node n alone.
TestServer NodeServer(int node);

// What can happen to a node, through scripts/lib/cluster.sh.
enum class NodeAction {
  kKill,     // SIGKILL, as a crash of its host; the others carry on without it
  kRestart,  // after a kill: recovers its position and rejoins, caught up
  kPause,    // FLUSH TABLES WITH READ LOCK held: it lags and its writes wait
  kResume,   // the end of a pause
};

// Does action to node n and waits until it is done. Throws
// std::runtime_error with the script's output when it fails.
void ControlNode(NodeAction action, int node);

// A database of its own on the cluster: made through node 1 with the tables
// of sql/schema.sql, seen on every node, dropped when destroyed.
class ClusterDatabase {
 public:
  ClusterDatabase();
  ClusterDatabase(const ClusterDatabase&) = delete;
  ClusterDatabase& operator=(const ClusterDatabase&) = delete;

  // The database as node n sees it; runs of the tool on it go to node n.
  const TestDatabase& On(int node) const;

 private:
  std::vector<std::unique_ptr<TestDatabase>> nodes_;  // node 1's owns the database
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_CLUSTER_NODES_H_
