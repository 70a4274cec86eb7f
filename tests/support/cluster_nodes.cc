/*
 * Finds the cluster's nodes through environment variables, read afresh on each call, and drives
 * them by running shell functions in bash. ClusterAvailable tests for the variables without
 * throwing, so it can be asked before the other functions, which throw when one they need is
 * unset. ClusterDatabase builds on NodeServer to hold one TestDatabase per node, all under the
 * same database name.
 */
#include "support/cluster_nodes.h"

#include <cstdlib>
#include <stdexcept>

#include "support/process.h"

namespace grade_migrate::testing {
namespace {

std::string Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) throw std::runtime_error(name + " is not set");
  return value;
}

// Node 2 with "PORT" reads GM_NODE2_PORT; a number outside 1 to ClusterNodes() throws before any
// lookup.
std::string NodeVariable(int node, const char* what) {
  if (node < 1 || node > ClusterNodes()) {
    throw std::out_of_range("no node " + std::to_string(node) + " in the cluster");
  }
  return Env("GM_NODE" + std::to_string(node) + "_" + what);
}

const char* FunctionOf(NodeAction action) {
  switch (action) {
    case NodeAction::kKill:
      return "gm_node_kill";
    case NodeAction::kRestart:
      return "gm_node_restart";
    case NodeAction::kPause:
      return "gm_node_pause";
    case NodeAction::kResume:
      return "gm_node_resume";
  }
  throw std::logic_error("unknown node action");
}

}  // namespace

bool ClusterAvailable() {
  return std::getenv("GM_CLUSTER_DIR") != nullptr && std::getenv("GM_CLUSTER_NODES") != nullptr &&
         std::getenv("GM_NODE1_MYSQL") != nullptr;
}

int ClusterNodes() { return std::stoi(Env("GM_CLUSTER_NODES")); }

int NodePort(int node) { return std::stoi(NodeVariable(node, "PORT")); }

std::string NodeAddress(int node) { return "127.0.0.1:" + std::to_string(NodePort(node)); }

std::string HostList(const std::vector<int>& nodes) {
  std::string list;
  for (int node : nodes) list += (list.empty() ? "" : ",") + NodeAddress(node);
  return list;
}

TestServer NodeServer(int node) {
  return {
      NodeVariable(node, "MYSQL"),
      {{"GRADE_MIGRATE_SERVER", "127.0.0.1"}, {"GRADE_MIGRATE_PORT", NodeVariable(node, "PORT")}}};
}

void ControlNode(NodeAction action, int node) {
  NodeVariable(node, "PORT");  // a node of the cluster
  // The cluster's functions need only its exported variables.
  const std::string script =
      "set -euo pipefail; source \"$0/common.sh\"; source \"$0/server.sh\"; "
      "source \"$0/cluster.sh\"; \"$1\" \"$2\"";
  // After -c and the script, bash takes the next arguments as $0, $1 and $2: the library folder,
  // the function and the node number. Passed this way, they need no quoting inside the script.
  ProcessResult run = RunProcess(
      {"/bin/bash", "-c", script, GM_SCRIPTS_LIB_PATH, FunctionOf(action), std::to_string(node)});
  if (run.exit_status != 0) {
    throw std::runtime_error(std::string(FunctionOf(action)) + " " + std::to_string(node) +
                             " failed: " + run.out + run.err);
  }
}

ClusterDatabase::ClusterDatabase() {
  // Node 1 comes first because the other entries are opened with the name its TestDatabase chose.
  nodes_.push_back(std::make_unique<TestDatabase>(NodeServer(1)));
  for (int node = 2; node <= ClusterNodes(); ++node) {
    nodes_.push_back(std::make_unique<TestDatabase>(NodeServer(node), nodes_[0]->name()));
  }
}

const TestDatabase& ClusterDatabase::On(int node) const {
  if (node < 1 || node > static_cast<int>(nodes_.size())) {
    throw std::out_of_range("no node " + std::to_string(node) + " in the cluster");
  }
  // Nodes count from 1 and the vector from 0, so node 3 is nodes_[2].
  return *nodes_[node - 1];
}

}  // namespace grade_migrate::testing
