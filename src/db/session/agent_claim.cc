#include "db/session/agent_claim.h"

#include <unistd.h>

#include <random>
#include <regex>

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
constexpr const char* kLockHolder = "select is_used_lock(?) value";

// "ON" when the server is a node of a Galera cluster.
constexpr const char* kClusterNodeQuery =
    "select variable_value value from information_schema.session_variables "
    "where variable_name = 'WSREP_ON'";

constexpr const char* kClaimTableExists =
    "select count(*) value from information_schema.tables "
    "where table_schema = database() and table_name = 'grade_migrate_claim'";
constexpr const char* kCreateClaimTable =
    "create table if not exists grade_migrate_claim ("
    "claim_key varchar(64) not null primary key, agent varchar(255) not null, "
    "holder varchar(255) not null, expires_at datetime(6) not null) engine = InnoDB";
// Seconds a claim row outlives its last renewal; see kRenewClaim.
constexpr const char* kInsertClaim =
    "insert into grade_migrate_claim (claim_key, agent, holder, expires_at) "
    "values (?, ?, ?, now(6) + interval 60 second)";
// Takes a claim that has expired, or keeps this run's own.
constexpr const char* kTakeOverClaim =
    "update grade_migrate_claim set agent = ?, holder = ?, "
    "expires_at = now(6) + interval 60 second "
    "where claim_key = ? and (holder = ? or expires_at < now(6))";
constexpr const char* kRenewClaim =
    "update grade_migrate_claim set expires_at = now(6) + interval 60 second "
    "where claim_key = ? and holder = ?";
constexpr const char* kClaimRowHolder =
    "select holder value from grade_migrate_claim where claim_key = ? and expires_at >= now(6)";
constexpr const char* kReleaseClaim =
    "delete from grade_migrate_claim where claim_key = ? and holder = ?";

// Racing claims on two nodes: the loser may get a deadlock (a certification
// failure) instead of a duplicate key; after it, the winner's row is seen.
constexpr int kClaimAttempts = 3;

// A name from the server's catalog, pasted into a statement: only letters,
// digits and underscores, as every character set and collation is named.
const std::string& CheckedName(const std::string& name) {
  static const std::regex kName("[A-Za-z0-9_]+");
  if (!std::regex_match(name, kName)) {
    throw EDatabaseError("Unexpected collation name '" + name + "' of plgr_agentid");
  }
  return name;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// This run among all runs: the host, the process and a random part.
std::string NewHolder() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::random_device random;
  char part[17];
  snprintf(part, sizeof part, "%08x%08x", random(), random());
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + part;
}

// A statement with values on connection; rows_affected of its execution.
int64_t Execute(TADOConnection& connection, const char* text, std::vector<TParameter> values) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(text);
  query.Parameters() = std::move(values);
  return query.ExecSQL().rows_affected;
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
    charset = CheckedName(query.FieldByName("cs").AsString());
    collation = CheckedName(query.FieldByName("coll").AsString());
  }
  query.SetSQL(Replaced(Replaced(kClaimKeyQuery, "CS", charset), "COLL", collation));
  query.Parameters() = {agent};
  query.Open();
  return query.FieldByName("value").AsString();
}

bool IsClusterNode(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kClusterNodeQuery);
  query.Open();
  return !query.IsEmpty() && query.FieldByName("value").AsString() == "ON";
}

bool ClaimTableExists(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kClaimTableExists);
  query.Open();
  return query.FieldByName("value").AsInteger() != 0;
}

std::optional<std::string> ClaimHolder(TADOConnection& connection, const std::string& agent,
                                       bool on_cluster) {
  const std::string key = AgentClaimKey(connection, agent);
  if (on_cluster && !ClaimTableExists(connection)) return std::nullopt;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(on_cluster ? kClaimRowHolder : kLockHolder);
  query.Parameters() = {key};
  query.Open();
  if (query.IsEmpty() || query.FieldByName("value").IsNull()) return std::nullopt;
  return query.FieldByName("value").AsString();
}

AgentClaim::AgentClaim(const std::string& agent) : agent_(agent), holder_(NewHolder()) {}

void AgentClaim::Take(TADOConnection& connection, bool on_cluster, std::chrono::seconds wait) {
  if (key_.empty()) key_ = AgentClaimKey(connection, agent_);
  row_ = on_cluster;
  if (row_) EnsureClaimTable(connection);
  if (!(row_ ? TryClaimRow(connection) : TakeLock(connection, wait))) throw Refused();
  taken_ = true;
}

EDatabaseError AgentClaim::Refused() {
  if (!taken_) return EDatabaseError("Another run for agent '" + agent_ + "' is in progress");
  lost_ = true;
  return EDatabaseError("The claim on agent '" + agent_ + "' was taken over by another run");
}

bool AgentClaim::TakeLock(TADOConnection& connection, std::chrono::seconds wait) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kTakeLock);
  query.Parameters() = {key_, static_cast<int32_t>(wait.count())};
  query.Open();
  return query.FieldByName("value").AsInteger() == 1;
}

// Asked first: creating a table that exists still needs the CREATE privilege.
void AgentClaim::EnsureClaimTable(TADOConnection& connection) {
  if (!ClaimTableExists(connection)) Execute(connection, kCreateClaimTable, {});
}

bool AgentClaim::TryClaimRow(TADOConnection& connection) {
  for (int attempt = 1;; ++attempt) {
    try {
      try {
        Execute(connection, kInsertClaim, {key_, agent_, holder_});
        return true;
      } catch (const EOleException& failure) {
        if (failure.sql_state() != "23000") throw;  // not a duplicate key
      }
      return Execute(connection, kTakeOverClaim, {agent_, holder_, key_, holder_}) == 1;
    } catch (const EOleException& failure) {
      if (failure.sql_state().rfind("40", 0) != 0 || attempt == kClaimAttempts) throw;
    }
  }
}

void AgentClaim::Renew(TADOConnection& connection) {
  if (!row_) return;
  if (Execute(connection, kRenewClaim, {key_, holder_}) != 1) throw Refused();
}

void AgentClaim::Release(TADOConnection& connection) noexcept {
  if (!row_ || !taken_ || lost_ || !connection.Connected()) return;
  try {
    Execute(connection, kReleaseClaim, {key_, holder_});
  } catch (const Exception&) {
    // The claim expires by itself.
  }
}

}  // namespace grade_migrate
