#include "db/session/claim_row.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "db/session/claim_table.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The members of the primary component by their addresses for clients, and
// this node's place among them.
constexpr const char* kClusterView =
    "select upper(variable_name) name, variable_value value from information_schema.global_status "
    "where variable_name in ('WSREP_LOCAL_INDEX', 'WSREP_INCOMING_ADDRESSES')";

// Seconds a claim row outlives its last renewal; see kRenewClaim.
constexpr const char* kInsertClaim =
    "insert into grade_migrate_claim (claim_key, agent, holder, node, expires_at) "
    "values (?, ?, ?, ?, now(6) + interval 60 second)";
// Takes a claim that has expired or whose node has left the cluster's
// members (bound twice: none known is no member gone), or keeps this run's
// own. The holder's node changes with a reconnect to another node.
constexpr const char* kTakeOverClaim =
    "update grade_migrate_claim set agent = ?, holder = ?, node = ?, "
    "expires_at = now(6) + interval 60 second "
    "where claim_key = ? and (holder = ? or expires_at < now(6) or "
    "(? <> '' and node <> '' and find_in_set(node, ?) = 0))";
constexpr const char* kRenewClaim =
    "update grade_migrate_claim set expires_at = now(6) + interval 60 second "
    "where claim_key = ? and holder = ?";
constexpr const char* kReleaseClaim =
    "delete from grade_migrate_claim where claim_key = ? and holder = ?";
// A claim that kTakeOverClaim would not take.
constexpr const char* kClaimRowHolder =
    "select holder, node, left(cast(expires_at as char), 19) until from grade_migrate_claim "
    "where claim_key = ? and expires_at >= now(6) and "
    "not (? <> '' and node <> '' and find_in_set(node, ?) = 0)";
// The same in a table that no run of this version has reached yet.
constexpr const char* kClaimRowHolderWithoutNode =
    "select holder, '' node, left(cast(expires_at as char), 19) until from grade_migrate_claim "
    "where claim_key = ? and expires_at >= now(6)";

// Racing claims on two nodes: the loser may get a deadlock (a certification
// failure) instead of a duplicate key; after it, the winner's row is seen.
constexpr int kClaimAttempts = 3;

// A statement with values on connection; rows_affected of its execution.
int64_t Execute(TADOConnection& connection, const char* text, std::vector<TParameter> values) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(text);
  query.Parameters() = std::move(values);
  return query.ExecSQL().rows_affected;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t begin = 0; begin <= text.size();) {
    const size_t end = std::min(text.find(',', begin), text.size());
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// "host <host>, pid <pid>" of a holder as NewHolder makes it; the holder as
// it is otherwise.
std::string HolderText(const std::string& holder) {
  const size_t random = holder.rfind(':');
  const size_t pid = random == std::string::npos || random == 0 ? std::string::npos
                                                                : holder.rfind(':', random - 1);
  if (pid == std::string::npos) return "holder " + holder;
  return "host " + holder.substr(0, pid) + ", pid " + holder.substr(pid + 1, random - pid - 1);
}

// The line of a claim table that cannot hold the claim.
std::string FaultsText(const std::string& agent, const std::vector<ClaimTableFault>& faults) {
  std::string text =
      "The claim table grade_migrate_claim cannot hold the claim on agent '" + agent + "': ";
  for (size_t i = 0; i < faults.size(); ++i) {
    text += (i == 0 ? "" : "; ") + faults[i].what + ", mend it with: " + faults[i].mend;
  }
  return text;
}

// Adds the node column; another run may have added it meanwhile.
void AddNodeColumn(TADOConnection& connection) {
  try {
    Execute(connection, kAddNodeColumn, {});
  } catch (const EOleException& failure) {
    if (ReadClaimTable(connection).columns.count("node") != 0) return;
    throw EDatabaseError(std::string("The claim table grade_migrate_claim has no column node, and "
                                     "adding it failed: ") +
                         failure.what() + "; add it with: " + kAddNodeColumn);
  }
}

}  // namespace

ClusterView ReadClusterView(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kClusterView);
  std::string members, index;
  for (query.Open(); !query.Eof(); query.Next()) {
    const std::string value = query.FieldByName("value").AsString();
    (query.FieldByName("name").AsString() == "WSREP_LOCAL_INDEX" ? index : members) = value;
  }
  const std::vector<std::string> addresses = SplitCommas(members);
  size_t place = 0;
  const char* end = index.data() + index.size();
  auto [stop, error] = std::from_chars(index.data(), end, place);
  if (error != std::errc() || stop != end || place >= addresses.size() ||
      addresses[place].empty() ||
      std::count(addresses.begin(), addresses.end(), addresses[place]) != 1) {
    return {};
  }
  return {addresses[place], members};
}

// Its existence is asked first: creating a table that exists still needs the
// CREATE privilege. Its shape is asked at every claim, as a DBA may change
// it between two.
void PrepareClaimTable(TADOConnection& connection, const ClaimRow& row, const ClusterView& view) {
  ClaimTableShape shape = ReadClaimTable(connection);
  if (!shape.exists) {
    CreateClaimTable(connection);
    shape = ReadClaimTable(connection);
  }
  const std::vector<ClaimTableFault> faults = ClaimTableFaults(connection, shape, row, view.node);
  if (!faults.empty()) throw EDatabaseError(FaultsText(row.agent, faults));
  if (shape.columns.count("node") == 0) AddNodeColumn(connection);
}

bool TakeClaimRow(TADOConnection& connection, const ClaimRow& row, const ClusterView& view) {
  for (int attempt = 1;; ++attempt) {
    try {
      try {
        Execute(connection, kInsertClaim, {row.key, row.agent, row.holder, view.node});
        return true;
      } catch (const EOleException& failure) {
        if (failure.sql_state() != "23000") throw;  // not a duplicate key
      }
      return Execute(connection, kTakeOverClaim,
                     {row.agent, row.holder, view.node, row.key, row.holder, view.members,
                      view.members}) == 1;
    } catch (const EOleException& failure) {
      if (failure.sql_state().rfind("40", 0) != 0 || attempt == kClaimAttempts) throw;
    }
  }
}

bool RenewClaimRow(TADOQuery& renewal, const ClaimRow& row) {
  renewal.SetSQL(kRenewClaim);
  renewal.Parameters() = {row.key, row.holder};
  return renewal.ExecSQL().rows_affected == 1;
}

void ReleaseClaimRow(TADOConnection& connection, const ClaimRow& row) {
  Execute(connection, kReleaseClaim, {row.key, row.holder});
}

std::optional<std::string> ClaimRowHolder(TADOConnection& connection, const std::string& key,
                                          const ClusterView& view, bool node_column) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(node_column ? kClaimRowHolder : kClaimRowHolderWithoutNode);
  query.Parameters() = {key};
  if (node_column)
    query.Parameters().insert(query.Parameters().end(), {view.members, view.members});
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  const std::string node = query.FieldByName("node").AsString();
  return HolderText(query.FieldByName("holder").AsString()) +
         (node.empty() ? "" : ", node " + node) + ", claim runs until " +
         query.FieldByName("until").AsString();
}

}  // namespace grade_migrate
