#include "db/agent_claim.h"

#include <regex>

#include "platform/ado_query.h"
#include "platform/exceptions.h"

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

constexpr const char* kTakeLock = "select get_lock(?, 0) value";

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

void TakeAgentClaim(TADOConnection& connection, const std::string& agent) {
  std::string key = AgentClaimKey(connection, agent);
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kTakeLock);
  query.Parameters() = {key};
  query.Open();
  if (query.FieldByName("value").AsInteger() != 1) {
    throw EDatabaseError("Another run for agent '" + agent + "' is in progress");
  }
}

}  // namespace grade_migrate
