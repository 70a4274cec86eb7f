/*
 * Turns a connection and the settings into a list of verdict lines by running the single checks in
 * sequence over one shared query object. The sequence carries state: the server check decides
 * whether the claim checks treat the server as a cluster node, the tables are read before the
 * schema, index and privilege checks judge them, and the agent's key and row count feed the
 * checkpoint line. A check that throws leaves an error line and the sequence goes on, up to the
 * points where a result is needed that did not come. The connection's own line is built apart,
 * from the settings and a failure's text.
 */
#include "db/check/preflight_check.h"

#include <functional>
#include <optional>

#include "db/check/checkpoint_check.h"
#include "db/check/claim_check.h"
#include "db/check/connections_check.h"
#include "db/check/odbc_ini_files.h"
#include "db/check/privilege_check.h"
#include "db/check/schema_check.h"
#include "db/check/table_facts.h"
#include "db/session/agent_claim.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr const char* kServerVersion = "select version() value";
// No row on a server built without Galera (MySQL).
constexpr const char* kWsrepOn = "show variables like 'wsrep_on'";
constexpr const char* kReadOnly = "select @@global.read_only value";
// unixODBC's message for a data source that no odbc.ini it reads defines.
constexpr const char* kDataSourceNotFound = "Data source name not found";

// Every row of the agent, and those of them whose idx stands as an out_id.
constexpr const char* kAgentRows =
    "select count(*) total, "
    "coalesce(sum(exists (select 1 from ct_grade_core g where g.out_id = p.idx)), 0) copied "
    "from player_grade p where p.plgr_agentid = ?";

// Good for one Run: the lines are moved out at its end, and the flags and facts it gathered are
// not reset.
class PreflightCheck {
 public:
  // Keeps a pointer and a reference, not copies, so connection and settings must outlive the
  // object.
  PreflightCheck(TADOConnection& connection, const MigrationSettings& settings)
      : connection_(&connection), settings_(settings) {
    query_.SetConnection(&connection);
    query_.SetParamCheck(false);
  }

  std::vector<CheckLine> Run() {
    lines_.push_back(CheckConnections(settings_));
    // Has to come before the claim checks, which take on_cluster_ from it. If it throws before
    // setting the flag, they go on as for a server outside a cluster.
    Guarded("server", [this] { CheckServer(); });
    // Fills tables_, from which the schema, index, privilege and row checks work. If it throws,
    // they judge whatever was read up to then.
    Guarded("tables", [this] { tables_.ReadTables(query_); });
    for (std::string_view table : {kSourceTable, kTargetTable}) {
      Append(CheckTableSchema(table, tables_, settings_.database));
    }
    // Reading and judging share one guard, so a failed reading gives its own error line and no
    // index is called missing from a list that was not filled.
    Guarded("indexes", [this] {
      tables_.ReadIndexes(query_);
      Append(CheckIndexes(tables_));
    });
    // Needs no guard for a refused statement: CheckPrivilege turns each refusal into a line, so
    // one refused privilege does not hide the next.
    CheckPrivileges(query_, tables_, lines_);
    const std::string agent = "agent '" + settings_.agent_identifier + "'";
    Guarded(agent, [this, &agent] { CheckAgent(agent); });
    Guarded("claim", [this] {
      CheckClaimNeeds(*connection_, query_, settings_.agent_identifier, on_cluster_, lines_);
    });
    // Without the agent held, every comparison with it fails as the line
    // above says.
    if (!agent_held_) return std::move(lines_);
    Guarded("claim", [this] {
      lines_.push_back(ClaimHolderLine(*connection_, settings_.agent_identifier, on_cluster_));
    });
    Guarded("rows of " + agent, [this, &agent] { CountRows(agent); });
    // rows_ is empty when a table is missing or the count failed. A count of 0 is still a value,
    // so an agent without rows gets its checkpoint line.
    if (!rows_) return std::move(lines_);
    Guarded("checkpoint",
            [this] { lines_.push_back(CheckpointLine(query_, settings_, claim_key_, *rows_)); });
    return std::move(lines_);
  }

 private:
  // Runs a check; a failure becomes an error line about subject.
  void Guarded(const std::string& subject, const std::function<void()>& check) {
    // Lines that check added before it threw stay, so one subject can have an ok line followed by
    // an error line.
    try {
      check();
    } catch (const Exception& failure) {
      Add(CheckSeverity::kError, subject + ": " + failure.what());
    }
  }

  void Add(CheckSeverity severity, std::string text) {
    lines_.push_back({severity, std::move(text)});
  }

  void Append(std::vector<CheckLine> lines) {
    for (CheckLine& line : lines) lines_.push_back(std::move(line));
  }

  // Parameters left out replace those of the query before with none. The new result also replaces
  // the old one, so a value needed later must be copied out first, as CheckServer does with the
  // version.
  TADOQuery& Open(const std::string& text, std::vector<TParameter> parameters = {}) {
    query_.SetSQL(text);
    query_.Parameters() = std::move(parameters);
    query_.Open();
    return query_;
  }

  void CheckServer() {
    const std::string version = Open(kServerVersion).FieldByName("value").AsString();
    Open(kWsrepOn);
    const std::string wsrep = query_.IsEmpty() ? "" : query_.FieldByName("Value").AsString();
    if (wsrep.empty()) {
      Add(CheckSeverity::kOk, "server: " + version + ", not a Galera node (no wsrep_on)");
    } else if (wsrep != "ON") {
      Add(CheckSeverity::kOk,
          "server: " + version + ", not a Galera node (wsrep_on " + wsrep + ")");
    } else {
      on_cluster_ = true;
      Add(CheckSeverity::kOk, "server: " + version +
                                  ", a Galera node (wsrep_on ON): reads wait for the cluster, "
                                  "and the claim on the agent is a row of grade_migrate_claim");
    }
    // Asked last, so that a refusal here costs neither the version line nor on_cluster_.
    if (Open(kReadOnly).FieldByName("value").AsInteger() != 0) {
      Add(CheckSeverity::kWarning,
          "server: read_only is ON: the copy's inserts are refused unless the login may write "
          "to a read-only server");
    }
  }

  // Whether plgr_agentid can hold the agent, as AgentClaimKey asks before
  // a run's first pass.
  void CheckAgent(const std::string& agent) {
    // Catches database errors itself to add what they mean for a run; other failures go on to
    // Guarded. agent_held_ is set only once the key has come back.
    try {
      claim_key_ = AgentClaimKey(*connection_, settings_.agent_identifier);
      agent_held_ = true;
      Add(CheckSeverity::kOk, agent + ": plgr_agentid's character set holds it");
    } catch (const EDatabaseError& failure) {
      Add(CheckSeverity::kError, agent + ": " + failure.what() + ": a run fails at once");
    }
  }

  void CountRows(const std::string& agent) {
    // Adds no line, because CheckTableSchema has already reported the missing table. rows_ stays
    // empty, which ends Run.
    if (tables_.Find(kSourceTable) == nullptr || tables_.Find(kTargetTable) == nullptr) return;
    Open(kAgentRows, {settings_.agent_identifier});
    const int32_t total = query_.FieldByName("total").AsInteger();
    const int32_t copied = query_.FieldByName("copied").AsInteger();
    rows_ = total;
    if (total == 0) {
      Add(CheckSeverity::kWarning,
          "rows of " + agent +
              ": none in player_grade (is the agent spelt as plgr_agentid has "
              "it?): a run finds nothing to copy");
      return;
    }
    // The query counts a source row once however many copies it has, so copied cannot exceed
    // total: 10 rows, 4 of them with a copy, give 6 pending.
    Add(CheckSeverity::kOk, "rows of " + agent + ": " + std::to_string(total - copied) +
                                " pending, " + std::to_string(copied) + " copied");
  }

  TADOConnection* connection_;
  const MigrationSettings& settings_;
  TADOQuery query_;
  bool on_cluster_ = false;
  bool agent_held_ = false;
  std::string claim_key_;        // the checkpoint's key too
  std::optional<int32_t> rows_;  // the agent's, once counted
  CopyTables tables_;
  std::vector<CheckLine> lines_;
};

}  // namespace

CheckLine ConnectionLine(const MigrationSettings& settings, const std::string& failure) {
  const bool several = settings.server.find(',') != std::string::npos;
  std::string text = "connection: data source " + settings.dsn +
                     (several ? ", hosts " : ", host ") + settings.server + ", port " +
                     settings.port + ", database " + settings.database + ", user " + settings.uid;
  if (failure.empty()) return {CheckSeverity::kOk, text};
  text += ": " + failure;
  // The case is known only by the message's wording; any other failure is reported without the
  // list of files.
  if (failure.find(kDataSourceNotFound) != std::string::npos) {
    text += "; unixODBC looked for data source " + settings.dsn + " in " + OdbcIniFilesText();
  }
  return {CheckSeverity::kError, text};
}

std::vector<CheckLine> CheckDatabase(TADOConnection& connection,
                                     const MigrationSettings& settings) {
  return PreflightCheck(connection, settings).Run();
}

}  // namespace grade_migrate
