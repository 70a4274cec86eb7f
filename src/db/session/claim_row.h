// The claim on an agent as a row of grade_migrate_claim, the form it takes
// on a Galera node (see AgentClaim): its statements, and where the node
// stands among the cluster's members.
#ifndef GRADE_MIGRATE_DB_SESSION_CLAIM_ROW_H_
#define GRADE_MIGRATE_DB_SESSION_CLAIM_ROW_H_

#include <optional>
#include <string>

#include "platform/ado_connection.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// Where the connection's Galera node stands in the cluster's primary
// component: its address for clients, as the members list it, and the list
// of the members' addresses, comma-separated; both empty when the node
// cannot be told apart in the list (not a node, or an address listed twice).
struct ClusterView {
  std::string node;
  std::string members;
};

// Throws EOleException when the server refuses the query.
ClusterView ReadClusterView(TADOConnection& connection);

// What one run's claim row holds besides its node and expiry.
struct ClaimRow {
  std::string key;  // AgentClaimKey
  std::string agent;
  std::string holder;  // NewHolder
};

// Makes grade_migrate_claim ready for row on the node of view: creates it
// when missing, refuses a shape that cannot hold the claim, adds its node
// column when missing. Throws EDatabaseError naming what is wrong and the
// statement that mends it, EOleException when the server refuses a
// statement (CREATE for a missing table).
void PrepareClaimTable(TADOConnection& connection, const ClaimRow& row, const ClusterView& view);

// Inserts row, or takes over the row of its key where it is this run's, has
// expired or its node has left view's members; false when another run holds
// it. Throws EOleException when the server refuses a statement.
bool TakeClaimRow(TADOConnection& connection, const ClaimRow& row, const ClusterView& view);

// Pushes the expiry of this run's row 60 s ahead with renewal, a statement on
// the writing connection that its caller keeps, so that it is prepared once;
// false when the row is no longer this run's. Throws EOleException when the
// server refuses it.
bool RenewClaimRow(TADOQuery& renewal, const ClaimRow& row);

// Deletes this run's row. Throws EOleException when the server refuses it.
void ReleaseClaimRow(TADOConnection& connection, const ClaimRow& row);

// Who holds the claim of key, a row that TakeClaimRow would not take from
// view's node: "host <host>, pid <pid>, node <address>, claim runs until
// <server time>"; none when no run does. node_column: whether the table has
// that column yet. Throws EOleException when the server refuses the query.
std::optional<std::string> ClaimRowHolder(TADOConnection& connection, const std::string& key,
                                          const ClusterView& view, bool node_column);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_CLAIM_ROW_H_
