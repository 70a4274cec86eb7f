#include "db/session/agent_claim.h"

#include <unistd.h>

#include <random>

#include "db/session/claim_table.h"
#include "platform/ado_query.h"

namespace grade_migrate {
namespace {

// The character set and collation of plgr_agentid; none when the table is
// missing (a run then fails at its first pass, with the server's message).
constexpr const char* kAgentCollationQuery =
    "select character_set_name cs, collation_name coll from information_schema.columns "
    "where table_schema = database() and table_name = 'player_grade' "
    "and column_name = 'plgr_agentid'";

// The agent's weight under the column's collation (CS and COLL), the key of
// the comparisons that select the agent's rows. A collation that pads with
// blanks compares "A1 " equal to "A1" but weighs the blank: trailing blanks
// go first where they make no difference to the comparison. The database's
// length keeps database and weight apart in the hashed text.
constexpr const char* kClaimKeyQuery =
    "select concat('grade-migrate:', left(sha2(concat(char_length(d), ':', d, ':', "
    "hex(weight_string(if(v = rtrim(v), rtrim(v), v)))), 256), 48)) value "
    "from (select convert(coalesce(database(), '') using utf8mb4) d, "
    "convert(? using CS) collate COLL v) s";

constexpr const char* kTakeLock = "select get_lock(?, ?) value";
// The session that holds the lock, and its host where the login may see it.
constexpr const char* kLockHolder =
    "select l.id, p.host from (select is_used_lock(?) id) l "
    "left join information_schema.processlist p on p.id = l.id";

// "ON" when the server is a node of a Galera cluster.
constexpr const char* kClusterNodeQuery =
    "select variable_value value from information_schema.session_variables "
    "where variable_name = 'WSREP_ON'";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::optional<std::string> LockHolder(TADOConnection& connection, const std::string& key) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kLockHolder);
  query.Parameters() = {key};
  query.Open();
  if (query.FieldByName("id").IsNull()) return std::nullopt;
  const TField& host = query.FieldByName("host");
  return "connection " + query.FieldByName("id").AsString() +
         (host.IsNull() ? "" : ", host " + host.AsString());
}

}  // namespace

std::string AgentClaimKey(TADOConnection& connection, const std::string& agent) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetParamCheck(false);
  query.SetSQL(kAgentCollationQuery);
  query.Open();
  std::string charset = "utf8mb4", collation = "utf8mb4_bin";
  if (!query.IsEmpty()) {
    charset = CheckedName(query.FieldByName("cs").AsString(), "character set of plgr_agentid");
    collation = CheckedName(query.FieldByName("coll").AsString(), "collation of plgr_agentid");
  }
  if (!CharsetHolds(connection, charset, agent)) {
    throw EDatabaseError("The agent '" + agent +
                         "' cannot be held by plgr_agentid's character set " + charset);
  }
  query.SetSQL(Replaced(Replaced(kClaimKeyQuery, "CS", charset), "COLL", collation));
  query.Parameters() = {agent};
  query.Open();
  return query.FieldByName("value").AsString();
}

std::string NewHolder() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::random_device random;
  char part[17];
  snprintf(part, sizeof part, "%08x%08x", random(), random());
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + part;
}

bool IsClusterNode(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kClusterNodeQuery);
  query.Open();
  return !query.IsEmpty() && query.FieldByName("value").AsString() == "ON";
}

std::optional<std::string> ClaimHolder(TADOConnection& connection, const std::string& agent,
                                       bool on_cluster) {
  const std::string key = AgentClaimKey(connection, agent);
  if (!on_cluster) return LockHolder(connection, key);
  const ClaimTableShape shape = ReadClaimTable(connection);
  if (!shape.exists) return std::nullopt;
  return ClaimRowHolder(connection, key, ReadClusterView(connection),
                        shape.columns.count("node") != 0);
}

AgentClaim::AgentClaim(const std::string& agent) : row_{"", agent, NewHolder()} {}

void AgentClaim::Take(TADOConnection& connection, bool on_cluster, std::chrono::seconds wait) {
  if (row_.key.empty()) row_.key = AgentClaimKey(connection, row_.agent);
  as_row_ = on_cluster;
  if (as_row_) {
    view_ = ReadClusterView(connection);
    PrepareClaimTable(connection, row_, view_);
  }
  const bool taken = as_row_ ? TakeClaimRow(connection, row_, view_) : TakeLock(connection, wait);
  if (!taken) throw Refused(connection);
  taken_ = true;
}

EDatabaseError AgentClaim::TakenOver() {
  lost_ = true;
  return EDatabaseError("The claim on agent '" + row_.agent + "' was taken over by another run");
}

EDatabaseError AgentClaim::Refused(TADOConnection& connection) {
  if (taken_) return TakenOver();
  const std::string text = "Another run for agent '" + row_.agent + "' is in progress";
  const std::optional<std::string> holder = as_row_
                                                ? ClaimRowHolder(connection, row_.key, view_, true)
                                                : LockHolder(connection, row_.key);
  return EDatabaseError(holder ? text + " (" + *holder + ")" : text);
}

bool AgentClaim::TakeLock(TADOConnection& connection, std::chrono::seconds wait) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kTakeLock);
  query.Parameters() = {row_.key, static_cast<int32_t>(wait.count())};
  query.Open();
  return query.FieldByName("value").AsInteger() == 1;
}

void AgentClaim::Renew(TADOQuery& renewal) {
  if (as_row_ && !RenewClaimRow(renewal, row_)) throw TakenOver();
}

void AgentClaim::Release(TADOConnection& connection) noexcept {
  if (!as_row_ || !taken_ || lost_ || !connection.Connected()) return;
  try {
    ReleaseClaimRow(connection, row_);
  } catch (const Exception&) {
    // The claim expires by itself.
  }
}

}  // namespace grade_migrate
