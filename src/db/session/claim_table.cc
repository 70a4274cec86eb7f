/*
 * Reads how the claim table is built from information_schema, creates it, and judges whether a
 * given claim could be stored in it and stay exclusive. ReadClaimTable gathers engine, columns and
 * indexes into a ClaimTableShape, and ClaimTableFaults holds that shape against the values of one
 * claim, returning each fault with the statement that mends it; it runs none of those statements
 * itself. A shape is a snapshot, so it has to be read again after CreateClaimTable, as
 * PrepareClaimTable does. CharsetHolds and CheckedName also serve AgentClaimKey, which puts names
 * read from the server into its SQL text.
 */
#include "db/session/claim_table.h"

#include <algorithm>
#include <iterator>
#include <regex>
#include <string_view>

#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// A view has a null engine, so its table_type comes back instead and later fails the InnoDB
// comparison under a readable name.
constexpr const char* kClaimTableEngine =
    "select coalesce(engine, table_type) engine from information_schema.tables "
    "where table_schema = database() and table_name = 'grade_migrate_claim'";
// Names are lowered because the shape is searched by lower-case names. The cap brings a longtext's
// 4294967295 down to 2147483647, within a signed 32-bit integer; a column without a character
// length stays null, which marks it as not being text. Binary columns have no character set and
// give ''.
constexpr const char* kClaimColumns =
    "select lower(column_name) name, lower(data_type) data_type, column_type, "
    "least(character_maximum_length, 2147483647) char_length, "
    "coalesce(character_set_name, '') charset, is_nullable = 'YES' nullable, "
    "column_default is not null has_default, "
    "extra like '%auto_increment%' or extra like '%generated%' or extra like '%virtual%' "
    "or extra like '%persistent%' server_filled "
    "from information_schema.columns "
    "where table_schema = database() and table_name = 'grade_migrate_claim'";
// Per index: its columns, and whether it is unique and of the whole of
// claim_key.
constexpr const char* kClaimIndexes =
    "select index_name name, count(*) columns, "
    "max(lower(column_name) = 'claim_key' and sub_part is null) whole_key, "
    "max(non_unique) = 0 is_unique from information_schema.statistics "
    "where table_schema = database() and table_name = 'grade_migrate_claim' "
    "group by index_name";
// "if not exists" lets two runs that both found the table missing create it without an error. The
// primary key on claim_key is what makes a second insert for the same agent fail as a duplicate,
// which TakeClaimRow relies on.
constexpr const char* kCreateClaimTable =
    "create table if not exists grade_migrate_claim ("
    "claim_key varchar(64) not null primary key, "
    "agent varchar(255) character set utf8mb4 not null, holder varchar(255) not null, "
    "expires_at datetime(6) not null, node varchar(255) not null default '') "
    "engine = InnoDB default charset = utf8mb4";
// Whether CS holds the text bound twice: converted there and back, it is
// the same bytes.
constexpr const char* kCharsetHolds =
    "select cast(convert(convert(? using CS) using utf8mb4) as binary) = "
    "cast(convert(? using utf8mb4) as binary) value";

// What AgentClaimKey makes: "grade-migrate:" and 48 hexadecimal digits.
constexpr int64_t kClaimKeyLength = 62;

// The agent column that the mending statement gives, at least this wide.
constexpr int64_t kAgentWidth = 255;

// Binary types count as text here; TextColumnFault then measures the value in bytes and skips the
// character set.
constexpr std::string_view kTextTypes[] = {"char",       "varchar",  "tinytext",   "text",
                                           "mediumtext", "longtext", "binary",     "varbinary",
                                           "tinyblob",   "blob",     "mediumblob", "longblob"};

// The columns a claim writes; node only where the table has it.
constexpr std::string_view kWrittenColumns[] = {"claim_key", "agent", "holder", "expires_at",
                                                "node"};

template <size_t N>
bool Among(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Keeps null apart from 0, so that a column without a character length is not taken for one of
// width 0.
std::optional<int64_t> OptionalInteger(const TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// Reads the row that query stands on and leaves moving to the next one to the caller.
ClaimColumn ReadColumn(TADOQuery& query) {
  ClaimColumn column;
  column.data_type = query.FieldByName("data_type").AsString();
  column.column_type = query.FieldByName("column_type").AsString();
  column.char_length = OptionalInteger(query.FieldByName("char_length"));
  column.charset = query.FieldByName("charset").AsString();
  column.nullable = query.FieldByName("nullable").AsInteger() != 0;
  column.has_default = query.FieldByName("has_default").AsInteger() != 0;
  column.server_filled = query.FieldByName("server_filled").AsInteger() != 0;
  return column;
}

// Runs on the caller's query, replacing its statement. A primary key over (claim_key, agent) sets
// has_primary_key but not key_unique, since it counts 2 columns and would admit two rows with one
// key. An index on a prefix of claim_key gives whole_key 0 and does not count either.
void ReadIndexes(TADOQuery& query, ClaimTableShape& shape) {
  query.SetSQL(kClaimIndexes);
  for (query.Open(); !query.Eof(); query.Next()) {
    if (query.FieldByName("name").AsString() == "PRIMARY") shape.has_primary_key = true;
    if (query.FieldByName("columns").AsInteger() == 1 &&
        query.FieldByName("whole_key").AsInteger() != 0 &&
        query.FieldByName("is_unique").AsInteger() != 0) {
      shape.key_unique = true;
    }
  }
}

// Counts the bytes that do not continue a character (10xxxxxx). "é" is C3 A9: C3 is counted, A9 is
// not, giving 1, the unit in which a varchar's width is declared.
int64_t Utf8Characters(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

bool Ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A column the claim writes text into: its name, the value and how a line
// names it, and the definition that holds it.
struct TextColumn {
  std::string name;
  std::string value;
  std::string value_name;
  std::string definition;
};

// The fault of a text column that is missing, of another type, too narrow
// for the value or of a character set that cannot hold it.
std::optional<ClaimTableFault> TextColumnFault(TADOConnection& connection,
                                               const ClaimTableShape& shape,
                                               const TextColumn& text) {
  const std::string table = "ALTER TABLE grade_migrate_claim ";
  // The checks run from cheap to costly and stop at the first fault, so a column yields one at
  // most; only the character set check may need a query.
  auto found = shape.columns.find(text.name);
  if (found == shape.columns.end()) {
    return ClaimTableFault{"it has no column " + text.name,
                           table + "ADD COLUMN " + text.definition};
  }
  const ClaimColumn& column = found->second;
  const std::string subject = text.name + " " + column.column_type;
  const std::string mend = table + "MODIFY " + text.definition;
  if (!Among(kTextTypes, column.data_type) || !column.char_length) {
    return ClaimTableFault{subject + " is not a text column, as " + text.value_name + " is", mend};
  }
  // Without a character set the column's width is in bytes, so "é" needs 2 there and 1 in a
  // utf8mb4 column.
  const int64_t length =
      column.charset.empty() ? static_cast<int64_t>(text.value.size()) : Utf8Characters(text.value);
  if (*column.char_length < length) {
    return ClaimTableFault{subject + " cannot hold " + text.value_name + " (" +
                               std::to_string(length) + " characters)",
                           mend};
  }
  if (!column.charset.empty() && !CharsetHolds(connection, column.charset, text.value)) {
    return ClaimTableFault{
        subject + ": its character set " + column.charset + " cannot hold " + text.value_name,
        mend};
  }
  return std::nullopt;
}

std::optional<ClaimTableFault> ExpiryFault(const ClaimTableShape& shape) {
  const std::string mend = "ALTER TABLE grade_migrate_claim ";
  auto found = shape.columns.find("expires_at");
  if (found == shape.columns.end()) {
    return ClaimTableFault{"it has no column expires_at",
                           mend + "ADD COLUMN expires_at DATETIME(6) NOT NULL"};
  }
  const std::string& type = found->second.data_type;
  // Fractional seconds are not required: either type passes at whatever precision it has.
  if (type == "datetime" || type == "timestamp") return std::nullopt;
  return ClaimTableFault{"expires_at " + found->second.column_type +
                             " cannot hold the claim's expiry, a date and time",
                         mend + "MODIFY expires_at DATETIME(6) NOT NULL"};
}

// A column name as a statement may hold it, in backquotes.
std::string Quoted(const std::string& name) {
  // A backquote inside the name is doubled, so a`b becomes `a``b` and cannot end the quoting
  // early.
  std::string quoted = "`";
  for (char c : name) quoted += c == '`' ? std::string("``") : std::string(1, c);
  return quoted + "`";
}

// Columns of the DBA's own that every insert of a claim would lack.
void AddUnwrittenFaults(const ClaimTableShape& shape, std::vector<ClaimTableFault>& faults) {
  for (const auto& [name, column] : shape.columns) {
    // An insert that leaves a column out still succeeds when the column may be null, has a default
    // or is filled by the server. The written columns are judged elsewhere, by TextColumnFault and
    // ExpiryFault.
    if (Among(kWrittenColumns, name) || column.nullable || column.has_default ||
        column.server_filled) {
      continue;
    }
    faults.push_back({"column " + name + " " + column.column_type +
                          " is NOT NULL without a default, and a claim writes no value there",
                      "ALTER TABLE grade_migrate_claim MODIFY " + Quoted(name) + " " +
                          column.column_type + " NULL"});
  }
}

}  // namespace

// For a missing table the shape comes back with exists false and no columns, and the other two
// queries are not run.
ClaimTableShape ReadClaimTable(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kClaimTableEngine);
  query.Open();
  ClaimTableShape shape;
  if (query.IsEmpty()) return shape;
  shape.exists = true;
  shape.engine = query.FieldByName("engine").AsString();
  query.SetSQL(kClaimColumns);
  for (query.Open(); !query.Eof(); query.Next()) {
    shape.columns[query.FieldByName("name").AsString()] = ReadColumn(query);
  }
  ReadIndexes(query, shape);
  return shape;
}

void CreateClaimTable(TADOConnection& connection) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kCreateClaimTable);
  query.ExecSQL();
}

// Collects the faults instead of stopping at the first, so that one error message can list them
// together. A missing node column is not among them, because PrepareClaimTable adds it afterwards.
std::vector<ClaimTableFault> ClaimTableFaults(TADOConnection& connection,
                                              const ClaimTableShape& shape, const ClaimRow& row,
                                              const std::string& node) {
  std::vector<ClaimTableFault> faults;
  if (shape.engine != "InnoDB") {
    faults.push_back({"its engine is " + shape.engine + ", which the cluster does not replicate",
                      "ALTER TABLE grade_migrate_claim ENGINE=InnoDB"});
  }
  if (!shape.key_unique) {
    faults.push_back(
        {"claim_key is neither its primary key nor a unique key of its own, so two runs could "
         "each hold a row for one agent",
         shape.has_primary_key
             ? "ALTER TABLE grade_migrate_claim ADD UNIQUE KEY grade_migrate_claim_key (claim_key)"
             : "ALTER TABLE grade_migrate_claim ADD PRIMARY KEY (claim_key)"});
  }
  // The mending statement must fit this agent too: one of 10 characters gives VARCHAR(255), one of
  // 300 gives VARCHAR(300).
  const std::string agent_width = std::to_string(std::max(kAgentWidth, Utf8Characters(row.agent)));
  // Of the key only its length and its being ASCII matter, so 62 zeros are measured: a claim_key
  // of varchar(48) is a fault, varchar(64) is not.
  std::vector<TextColumn> texts = {
      {"claim_key", std::string(kClaimKeyLength, '0'), "a claim key",
       "claim_key VARCHAR(64) NOT NULL"},
      {"agent", row.agent, "agent '" + row.agent + "'",
       "agent VARCHAR(" + agent_width + ") CHARACTER SET utf8mb4 NOT NULL"},
      {"holder", row.holder, "a run's holder '" + row.holder + "'", "holder VARCHAR(255) NOT NULL"},
  };
  // The node is checked only where its column exists; otherwise TextColumnFault would report it as
  // missing.
  if (shape.columns.count("node") != 0) {
    texts.push_back({"node", node, "this node's address '" + node + "'",
                     "node VARCHAR(255) NOT NULL DEFAULT ''"});
  }
  for (const TextColumn& text : texts) {
    if (auto fault = TextColumnFault(connection, shape, text)) faults.push_back(std::move(*fault));
  }
  if (auto fault = ExpiryFault(shape)) faults.push_back(std::move(*fault));
  AddUnwrittenFaults(shape, faults);
  return faults;
}

// A character that the set lacks is converted to "?", so the bytes differ after the way back: "Ж"
// (D0 96) through latin1 returns as 3F and gives false, while "é" survives and gives true. Throws
// EDatabaseError when text is not ASCII and charset is not a plain name.
bool CharsetHolds(TADOConnection& connection, const std::string& charset, const std::string& text) {
  // Every character set of the server holds ASCII.
  if (Ascii(text)) return true;
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetParamCheck(false);
  std::string sql = kCharsetHolds;
  // A character set name cannot be bound as a parameter, so it goes into the statement's text and
  // has to pass CheckedName first. The search is case-sensitive and finds the upper-case CS alone.
  sql.replace(sql.find("CS"), 2, CheckedName(charset, "character set"));
  query.SetSQL(sql);
  query.Parameters() = {text, text};
  query.Open();
  return query.FieldByName("value").AsInteger() == 1;
}

// Lets through ASCII letters, digits and underscores only; an empty name throws as well. The
// result refers to the argument itself, so a caller that passes a temporary must copy it within
// the same expression, as AgentClaimKey does.
const std::string& CheckedName(const std::string& name, const std::string& what) {
  static const std::regex kName("[A-Za-z0-9_]+");
  if (!std::regex_match(name, kName)) {
    throw EDatabaseError("Unexpected " + what + " '" + name + "'");
  }
  return name;
}

}  // namespace grade_migrate
