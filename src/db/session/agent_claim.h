// The claim that lets one run at a time copy an agent's rows.
#ifndef GRADE_MIGRATE_DB_SESSION_AGENT_CLAIM_H_
#define GRADE_MIGRATE_DB_SESSION_AGENT_CLAIM_H_

#include <chrono>
#include <optional>
#include <string>

#include "db/session/claim_row.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {

// The name of the claim on agent in the connection's database, worked out by
// the server: the agent values that the batch query takes for one agent
// (under the collation of plgr_agentid: "A1", "a1" and "A1 " under
// utf8mb4_general_ci) give one name. "grade-migrate:" and 48 hexadecimal
// digits, 62 characters, within the 64 that a named lock may have. Throws
// EDatabaseError "The agent '<agent>' cannot be held by plgr_agentid's
// character set <charset>" when the column cannot hold it (every comparison
// with it would fail), EOleException when the server refuses the query.
std::string AgentClaimKey(TADOConnection& connection, const std::string& agent);

// This run among all runs: "host:pid:random".
std::string NewHolder();

// Who holds the claim on agent now, as AgentClaim takes it on a cluster node
// (on_cluster) or a single server, read without taking it: for a claim row
// that has not expired and whose node is still a member, "host <host>, pid
// <pid>, node <address>, claim runs until <server time>"; for a named lock
// "connection <id>" and the session's host where the login may see it; none
// when no run holds it. Throws EOleException when the server refuses the
// query.
std::optional<std::string> ClaimHolder(TADOConnection& connection, const std::string& agent,
                                       bool on_cluster);

// Whether the connection's server is a node of a Galera cluster (wsrep_on).
bool IsClusterNode(TADOConnection& connection);

// One run's claim on an agent. On a single server it is a named lock of the
// session: a run that ends, even killed, frees the agent at once. A Galera
// cluster has no lock that all its nodes see, so there the claim is a row of
// the table grade_migrate_claim (created when missing, its shape checked),
// keyed by the claim's name, with its holder, the holder's node and an
// expiry time on the server's clock 60 seconds ahead, renewed at every pass;
// a killed run's claim may be taken over once it has expired, or at once
// when its node has left the primary component, where nothing of it can
// commit any more. Each call is given the connection of the session that
// writes, on that connection's thread; it may be another connection after a
// reconnect, and Take then claims again for the same run.
class AgentClaim {
 public:
  explicit AgentClaim(const std::string& agent);

  // Claims the agent on connection, or keeps the claim this run already
  // holds; as a row when the server is a node of a cluster. A lock that a
  // session of this run which was ended still holds is waited for, up to
  // wait. Throws EDatabaseError "Another run for agent '<agent>' is in
  // progress (<ClaimHolder>)" when another run holds it ("The claim on agent
  // '<agent>' was taken over by another run" when this run held it before;
  // lost() is then true), EDatabaseError naming what is wrong and the
  // statement that mends it when the claim table cannot hold the claim (and
  // when its node column is missing and cannot be added), EOleException when
  // the server refuses a statement.
  void Take(TADOConnection& connection, bool on_cluster,
            std::chrono::seconds wait = std::chrono::seconds(0));
  // Pushes the expiry of a claim row further ahead, once Take has claimed the
  // agent, with renewal, a statement on the writing connection kept from pass
  // to pass; inside a transaction, the transaction can commit only while the
  // claim is this run's. Throws EDatabaseError "The claim on agent '<agent>'
  // was taken over by another run" when it is no longer this run's; lost() is
  // then true.
  void Renew(TADOQuery& renewal);
  // Gives the claim up when it is a row; a lock goes with the session.
  // Never throws.
  void Release(TADOConnection& connection) noexcept;

  // The claim's name (AgentClaimKey), once Take has asked for it.
  const std::string& key() const { return row_.key; }
  bool lost() const { return lost_; }

 private:
  bool TakeLock(TADOConnection& connection, std::chrono::seconds wait);
  EDatabaseError Refused(TADOConnection& connection);
  EDatabaseError TakenOver();

  ClaimRow row_;         // its key once Take has asked for it
  ClusterView view_;     // of the node of the last Take on a cluster
  bool as_row_ = false;  // the claim is a row, not a lock
  bool taken_ = false;   // this run has held the claim
  bool lost_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_AGENT_CLAIM_H_
