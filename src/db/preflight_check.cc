/*
 * Checks whether the server, the two tables and the login meet what the copy needs, and reports
 * the findings as CheckLines. CheckDatabase builds a PreflightCheck and calls Run, whose checks
 * share one query and one list of lines. Their order matters: CheckServer sets the cluster flag
 * that the claim check reads, and ReadTables fills the map in which the column, index, privilege
 * and row checks look up their tables. A database failure becomes an error line, so that the later
 * checks still run. The write statements built here are explained, not executed.
 */
#include "db/preflight_check.h"

#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "db/agent_claim.h"
#include "db/column_requirements.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr std::string_view kSourceTable = "player_grade";
constexpr std::string_view kTargetTable = "ct_grade_core";

constexpr const char* kServerVersion = "select version() value";
// No row on a server built without Galera (MySQL).
constexpr const char* kWsrepOn = "show variables like 'wsrep_on'";
constexpr const char* kReadOnly = "select @@global.read_only value";

// The left join keeps a table that has no engine, such as a view: its table_type then stands in as
// the engine, and its empty transactions value counts as not transactional.
constexpr const char* kTables =
    "select t.table_name name, coalesce(t.engine, t.table_type) engine, "
    "coalesce(e.transactions, '') transactions from information_schema.tables t "
    "left join information_schema.engines e on e.engine = t.engine "
    "where t.table_schema = database() and t.table_name in ('player_grade', 'ct_grade_core')";

// Column names compare without regard to case, as the server compares them.
constexpr const char* kColumns =
    "select table_name, lower(column_name) name, lower(data_type) data_type, column_type, "
    "least(character_maximum_length, 2147483647) char_length, "
    "coalesce(character_set_name, '') charset, numeric_precision, numeric_scale, "
    "is_nullable = 'YES' nullable, column_default is not null has_default, "
    "extra like '%auto_increment%' auto_increment, "
    "extra like '%generated%' or extra like '%virtual%' or extra like '%persistent%' generated "
    "from information_schema.columns "
    "where table_schema = database() and table_name in ('player_grade', 'ct_grade_core') "
    "order by table_name, ordinal_position";

// The order by seq_in_index matters, because CheckIndexes appends the columns as they arrive. A
// null sub_part means that the whole column is indexed, not a prefix of it.
constexpr const char* kIndexColumns =
    "select table_name, index_name, lower(column_name) name, sub_part is null whole "
    "from information_schema.statistics "
    "where table_schema = database() and table_name in ('player_grade', 'ct_grade_core') "
    "order by table_name, index_name, seq_in_index";

// Every row of the agent, and those of them whose idx stands as an out_id.
constexpr const char* kAgentRows =
    "select count(*) total, "
    "coalesce(sum(exists (select 1 from ct_grade_core g where g.out_id = p.idx)), 0) copied "
    "from player_grade p where p.plgr_agentid = ?";

// What the catalog says of one table. ReadTables fills everything but indexes, which stays empty
// until CheckIndexes runs.
struct TableFacts {
  std::string engine;
  bool transactional = false;
  // In the order of the table, names in lower case.
  std::vector<std::pair<std::string, ColumnType>> columns;
  // Each index's columns in order; false where only a prefix is indexed.
  std::map<std::string, std::vector<std::pair<std::string, bool>>> indexes;

  // Compares names exactly, so name must be in lower case, as the column query returns them. The
  // pointer leads into columns and holds until that vector changes.
  const ColumnType* Column(std::string_view name) const {
    for (const auto& [found, type] : columns) {
      if (found == name) return &type;
    }
    return nullptr;
  }
};

// Keeps NULL apart from 0: a column that is not of a character type has no char_length, which
// differs from a length of 0. The query caps the length, so that longtext's 4294967295 arrives as
// 2147483647.
std::optional<int64_t> OptionalInteger(const TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// Gathers the facts and lines of a single run; the connection and the settings are not owned and
// must outlive it.
class PreflightCheck {
 public:
  PreflightCheck(TADOConnection& connection, const MigrationSettings& settings)
      : connection_(&connection), settings_(settings) {
    query_.SetConnection(&connection);
    // The parameters come from Open for each statement, so a new SQL text need not rebuild the
    // list.
    query_.SetParamCheck(false);
  }

  std::vector<CheckLine> Run() {
    Guarded("server", [this] { CheckServer(); });
    Guarded("tables", [this] { ReadTables(); });
    for (std::string_view table : {kSourceTable, kTargetTable}) CheckTable(table);
    Guarded("indexes", [this] { CheckIndexes(); });
    // Not guarded as a whole, because CheckPrivilege catches each refusal itself: one refused
    // privilege does not hide the result of the next.
    CheckPrivileges();
    Guarded("claim", [this] { CheckAgentClaim(); });
    Guarded("rows of agent '" + settings_.agent_identifier + "'", [this] { CountRows(); });
    // Moves the lines out of the object, so Run is meant to be called once per object.
    return std::move(lines_);
  }

 private:
  // Runs a check; a failure becomes an error line about subject.
  void Guarded(const std::string& subject, const std::function<void()>& check) {
    // Lines that the check added before it failed stay in the list, ahead of the error line.
    // Exceptions not derived from Exception pass through and end the run.
    try {
      check();
    } catch (const Exception& failure) {
      Add(CheckSeverity::kError, subject + ": " + failure.what());
    }
  }

  void Add(CheckSeverity severity, std::string text) {
    lines_.push_back({severity, std::move(text)});
  }

  // Replaces the shared query's text, parameters and result, so whatever is needed of an earlier
  // result must be read before the next call. The default empties the parameter list, which keeps
  // an agent bound for one statement out of the next.
  TADOQuery& Open(const std::string& text, std::vector<TParameter> parameters = {}) {
    query_.SetSQL(text);
    query_.Parameters() = std::move(parameters);
    query_.Open();
    return query_;
  }

  void CheckServer() {
    // Copied into a string, because the next Open replaces the result.
    const std::string version = Open(kServerVersion).FieldByName("value").AsString();
    Open(kWsrepOn);
    // The column is called Value by SHOW VARIABLES itself. A server that returns no row and one
    // that returns an empty value are treated alike.
    const std::string wsrep = query_.IsEmpty() ? "" : query_.FieldByName("Value").AsString();
    if (wsrep.empty()) {
      Add(CheckSeverity::kOk, "server: " + version + ", not a Galera node (no wsrep_on)");
    } else if (wsrep != "ON") {
      Add(CheckSeverity::kOk,
          "server: " + version + ", not a Galera node (wsrep_on " + wsrep + ")");
    } else {
      // CheckAgentClaim reads this later to choose between the claim table and the named lock, so
      // the server check has to come first.
      on_cluster_ = true;
      Add(CheckSeverity::kOk, "server: " + version +
                                  ", a Galera node (wsrep_on ON): reads wait for the cluster, "
                                  "and the claim on the agent is a row of grade_migrate_claim");
    }
    if (Open(kReadOnly).FieldByName("value").AsInteger() != 0) {
      Add(CheckSeverity::kWarning,
          "server: read_only is ON: the copy's inserts are refused unless the login may write "
          "to a read-only server");
    }
  }

  void ReadTables() {
    for (Open(kTables); !query_.Eof(); query_.Next()) {
      // The entry is created by the lookup, and nowhere else: a table that the server does not
      // list stays out of the map, which is how Table reports it as not found.
      TableFacts& table = tables_[query_.FieldByName("name").AsString()];
      table.engine = query_.FieldByName("engine").AsString();
      table.transactional = query_.FieldByName("transactions").AsString() == "YES";
    }
    for (Open(kColumns); !query_.Eof(); query_.Next()) {
      auto table = tables_.find(query_.FieldByName("table_name").AsString());
      // Uses find, not the subscript, so that a column row cannot create a table entry without an
      // engine.
      if (table == tables_.end()) continue;
      ColumnType type;
      type.data_type = query_.FieldByName("data_type").AsString();
      type.column_type = query_.FieldByName("column_type").AsString();
      type.char_length = OptionalInteger(query_.FieldByName("char_length"));
      type.charset = query_.FieldByName("charset").AsString();
      type.precision = OptionalInteger(query_.FieldByName("numeric_precision"));
      type.scale = OptionalInteger(query_.FieldByName("numeric_scale"));
      type.nullable = query_.FieldByName("nullable").AsInteger() != 0;
      type.has_default = query_.FieldByName("has_default").AsInteger() != 0;
      type.auto_increment = query_.FieldByName("auto_increment").AsInteger() != 0;
      type.generated = query_.FieldByName("generated").AsInteger() != 0;
      table->second.columns.emplace_back(query_.FieldByName("name").AsString(), std::move(type));
    }
  }

  // Null when the table was not listed. Map entries do not move, so the pointer stays good while
  // other tables or indexes are added.
  const TableFacts* Table(std::string_view name) const {
    auto found = tables_.find(std::string(name));
    return found == tables_.end() ? nullptr : &found->second;
  }

  // The table's line and those of its columns.
  void CheckTable(std::string_view name) {
    const TableFacts* table = Table(name);
    const std::string subject = "table " + std::string(name);
    if (table == nullptr) {
      Add(CheckSeverity::kError, subject + ": not found in database " + settings_.database +
                                     " (missing, or the login may not see it)");
      // Ends here so that a missing table gives one error rather than a further one for each of
      // its columns.
      return;
    }
    std::string found = subject + ": " + table->engine;
    if (name == kTargetTable) {
      found += table->transactional ? ", transactional: a pass's rows go in one insert"
                                    : ", not transactional: each row is an insert of its own";
    }
    Add(CheckSeverity::kOk, found);
    // Looked up for the target table too, since a target column is judged together with the source
    // column that fills it.
    const TableFacts* source = Table(kSourceTable);
    for (const CopyColumn& column : CopyColumns()) {
      if (column.table != name) continue;
      const ColumnType* type = table->Column(column.name);
      if (type == nullptr) {
        Add(CheckSeverity::kError, "column " + std::string(name) + "." + std::string(column.name) +
                                       ": missing; the copy " +
                                       (Writes(column) ? "writes " : "reads ") +
                                       std::string(column.value) + " there");
        // Goes on to the next column, so that one run lists every missing column.
        continue;
      }
      // Null when the column names no source column, or when the source table or that column was
      // not found; JudgeColumn is then given the column's own type alone.
      const ColumnType* from =
          source != nullptr && !column.source.empty() ? source->Column(column.source) : nullptr;
      lines_.push_back(JudgeColumn(column, *type, from));
    }
    if (name != kTargetTable) return;
    // The opposite direction: target columns that the copy does not name. An insert leaves them to
    // the server, and under strict mode a NOT NULL column without a default makes it fail.
    for (const auto& [column, type] : table->columns) {
      if (Uses(name, column)) continue;
      if (std::optional<CheckLine> line = JudgeUnwrittenColumn(column, type)) {
        lines_.push_back(std::move(*line));
      }
    }
  }

  static bool Uses(std::string_view table, std::string_view column) {
    for (const CopyColumn& used : CopyColumns()) {
      if (used.table == table && used.name == column) return true;
    }
    return false;
  }

  void CheckIndexes() {
    for (Open(kIndexColumns); !query_.Eof(); query_.Next()) {
      auto table = tables_.find(query_.FieldByName("table_name").AsString());
      if (table == tables_.end()) continue;
      // An index enters the map together with its first column, so no list in it is empty and the
      // calls of front() below have an element to read.
      table->second.indexes[query_.FieldByName("index_name").AsString()].emplace_back(
          query_.FieldByName("name").AsString(), query_.FieldByName("whole").AsInteger() != 0);
    }
    // A table that was not found already has its error line from CheckTable and gets no index
    // line.
    if (const TableFacts* source = Table(kSourceTable)) {
      CheckIndex("player_grade (plgr_agentid, idx)", SourceIndex(*source),
                 "every pass reads and sorts all of the agent's rows (200,000 rows took 72 s "
                 "instead of 7 s)",
                 "CREATE INDEX player_grade_agent_idx ON player_grade (plgr_agentid, idx)");
    }
    if (const TableFacts* target = Table(kTargetTable)) {
      CheckIndex("ct_grade_core (out_id)", LeadingIndex(*target, "out_id"),
                 "every pass scans all of ct_grade_core for its rows, until a pass meets the "
                 "30 s statement limit",
                 "CREATE INDEX ct_grade_core_out_id ON ct_grade_core (out_id)");
    }
  }

  void CheckIndex(const std::string& subject, const std::optional<std::string>& index,
                  const std::string& cost, const std::string& statement) {
    if (index) {
      Add(CheckSeverity::kOk, "index " + subject + ": " + *index);
    } else {
      // A warning and not an error, because a missing index makes the copy slower without changing
      // which rows it picks.
      Add(CheckSeverity::kWarning,
          "index " + subject + ": missing; without it " + cost + "; create it with: " + statement);
    }
  }

  // An index that begins with the whole of column.
  static std::optional<std::string> LeadingIndex(const TableFacts& table, std::string_view column) {
    for (const auto& [name, columns] : table.indexes) {
      // Both halves of the pair must match: an index on the first 10 characters of the column
      // carries false and is passed over, as is one where the column comes second.
      if (columns.front() == std::pair<std::string, bool>(std::string(column), true)) return name;
    }
    return std::nullopt;
  }

  // An index on (plgr_agentid, idx); on InnoDB one on plgr_agentid alone
  // serves as well when idx is the primary key, which it ends with.
  static std::optional<std::string> SourceIndex(const TableFacts& table) {
    using IndexColumn = std::pair<std::string, bool>;
    const IndexColumn agent("plgr_agentid", true);
    const IndexColumn idx("idx", true);
    auto primary = table.indexes.find("PRIMARY");
    const bool idx_is_key = table.engine == "InnoDB" && primary != table.indexes.end() &&
                            primary->second == std::vector<IndexColumn>{idx};
    for (const auto& [name, columns] : table.indexes) {
      if (columns.front() != agent) continue;
      // (plgr_agentid, idx, x) serves, and (plgr_agentid) serves when idx is the key.
      // (plgr_agentid, x) does not, even with that key, because x would sort before idx within an
      // agent.
      if ((columns.size() >= 2 && columns[1] == idx) || (columns.size() == 1 && idx_is_key)) {
        return name;
      }
    }
    return std::nullopt;
  }

  // Those of columns that table has, joined by ", ".
  std::string FoundColumns(std::string_view name, const std::vector<std::string_view>& columns) {
    // The table must have been found; the callers test that first. Columns it lacks are left out,
    // since naming one would make the EXPLAIN fail for a reason that CheckTable has already
    // reported. The result is empty when none is found.
    const TableFacts* table = Table(name);
    std::string list;
    for (std::string_view column : columns) {
      if (table->Column(column) != nullptr)
        list += (list.empty() ? "" : ", ") + std::string(column);
    }
    return list;
  }

  // The columns of table that the copy names, those it writes or those it
  // reads.
  static std::vector<std::string_view> CopyColumnNames(std::string_view table, bool written) {
    std::vector<std::string_view> names;
    for (const CopyColumn& column : CopyColumns()) {
      if (column.table == table && Writes(column) == written) names.push_back(column.name);
    }
    return names;
  }

  // EXPLAIN asks for the privileges of the statement it explains and runs
  // nothing, so the insert is judged without a row being written.
  void CheckPrivilege(const std::string& privilege, std::string_view table,
                      const std::string& statement) {
    const std::string subject = "privilege " + privilege + " on " + std::string(table);
    try {
      Open("explain " + statement);
      Add(CheckSeverity::kOk, subject);
    } catch (const EOleException& failure) {
      Add(CheckSeverity::kError, subject + ": " + failure.what());
    }
  }

  void CheckPrivileges() {
    if (Table(kSourceTable) != nullptr) {
      // Names the columns instead of using *, because a login may hold the privilege on single
      // columns and the copy needs just these.
      const std::string read = FoundColumns(kSourceTable, CopyColumnNames(kSourceTable, false));
      if (!read.empty()) {
        CheckPrivilege("SELECT", kSourceTable, "select " + read + " from player_grade");
      }
    }
    if (Table(kTargetTable) == nullptr) return;
    // The exclusion reads out_id, the rank a started match reached out_sub_id and id.
    const std::string read = FoundColumns(kTargetTable, {"out_id", "out_sub_id", "id"});
    if (!read.empty()) {
      CheckPrivilege("SELECT", kTargetTable, "select " + read + " from ct_grade_core");
    }
    const std::string written = FoundColumns(kTargetTable, CopyColumnNames(kTargetTable, true));
    if (written.empty()) return;
    // One null for each column: the list "a, b, c" has two commas, which gives "null, null, null".
    // A count that differed from the columns would be refused by the server and look like a
    // missing privilege.
    std::string values = "null";
    for (char c : written) {
      if (c == ',') values += ", null";
    }
    CheckPrivilege("INSERT", kTargetTable,
                   "insert into ct_grade_core (" + written + ") values (" + values + ")");
  }

  // The claim that keeps two runs of one agent apart: what it needs of the
  // login, and whether a run holds it now. On a single server it is a named
  // lock, which asks for no privilege; on a cluster node a row of the claim
  // table, which the first run creates when it is missing.
  void CheckAgentClaim() {
    if (!on_cluster_) {
      Add(CheckSeverity::kOk, "privilege for the claim: none needed (a named lock, GET_LOCK)");
    } else if (!ClaimTableExists(*connection_)) {
      // A statement on a missing table cannot be explained, so the four privilege checks are left
      // to the other branch.
      Add(CheckSeverity::kWarning,
          "claim table grade_migrate_claim is missing: the first run creates it, which needs "
          "the CREATE privilege (or create it from sql/schema.sql)");
    } else {
      CheckPrivilege("SELECT", "grade_migrate_claim", "select holder from grade_migrate_claim");
      CheckPrivilege("INSERT", "grade_migrate_claim",
                     "insert into grade_migrate_claim (claim_key, agent, holder, expires_at) "
                     "values ('', '', '', now())");
      CheckPrivilege("UPDATE", "grade_migrate_claim",
                     "update grade_migrate_claim set expires_at = now() where claim_key = ''");
      CheckPrivilege("DELETE", "grade_migrate_claim",
                     "delete from grade_migrate_claim where claim_key = ''");
    }
    const std::string agent = "agent '" + settings_.agent_identifier + "'";
    // Describes this moment only: a run may take or give up the claim right after, so a held claim
    // is a warning rather than an error.
    std::optional<std::string> holder =
        ClaimHolder(*connection_, settings_.agent_identifier, on_cluster_);
    if (!holder) {
      Add(CheckSeverity::kOk, "claim: no run holds " + agent + " now");
    } else {
      Add(CheckSeverity::kWarning, "claim: a run holds " + agent + " now (" +
                                       (on_cluster_ ? "holder " : "connection ") + *holder +
                                       "): a run started now ends at once");
    }
  }

  void CountRows() {
    // The count names both tables, so without one of them it would fail and report the same
    // missing table again.
    if (Table(kSourceTable) == nullptr || Table(kTargetTable) == nullptr) return;
    Open(kAgentRows, {settings_.agent_identifier});
    const int32_t total = query_.FieldByName("total").AsInteger();
    const int32_t copied = query_.FieldByName("copied").AsInteger();
    // Both numbers come from one statement and so fit together: a total of 1200 with 1000 copied
    // gives 200 pending.
    Add(CheckSeverity::kOk, "rows of agent '" + settings_.agent_identifier +
                                "': " + std::to_string(total - copied) + " pending, " +
                                std::to_string(copied) + " copied");
  }

  TADOConnection* connection_;
  const MigrationSettings& settings_;
  // Shared by the checks, one open result at a time.
  TADOQuery query_;
  bool on_cluster_ = false;
  // Keyed by table name as the server returns it.
  std::map<std::string, TableFacts> tables_;
  std::vector<CheckLine> lines_;
};

}  // namespace

CheckLine ConnectionLine(const MigrationSettings& settings, const std::string& failure) {
  // A comma in the server setting means a list of hosts, which changes just the wording.
  const bool several = settings.server.find(',') != std::string::npos;
  std::string text = "connection: data source " + settings.dsn +
                     (several ? ", hosts " : ", host ") + settings.server + ", port " +
                     settings.port + ", database " + settings.database + ", user " + settings.uid;
  // An empty failure stands for a connection that was made.
  if (failure.empty()) return {CheckSeverity::kOk, text};
  return {CheckSeverity::kError, text + ": " + failure};
}

std::vector<CheckLine> CheckDatabase(TADOConnection& connection,
                                     const MigrationSettings& settings) {
  // A new object for each call, so no facts or lines carry over from an earlier check.
  return PreflightCheck(connection, settings).Run();
}

}  // namespace grade_migrate
