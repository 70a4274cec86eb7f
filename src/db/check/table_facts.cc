/*
 * Reads information_schema into one record per table, so that the schema can be judged later
 * without asking the server again. ReadTables must come first: it alone creates the records, and
 * the columns and indexes read afterwards are attached to records that exist. The three queries
 * limit themselves to the connection's database and turn column names into lower case, which is
 * why look-ups must use lower-case names.
 */
#include "db/check/table_facts.h"

#include <optional>

namespace grade_migrate {
namespace {

// The left join keeps a view, which has no engine: its table type stands in for the engine, and
// the empty transactions text makes it not transactional.
constexpr const char* kTables =
    "select t.table_name name, coalesce(t.engine, t.table_type) engine, "
    "coalesce(e.transactions, '') transactions from information_schema.tables t "
    "left join information_schema.engines e on e.engine = t.engine "
    "where t.table_schema = database() and t.table_name in ('player_grade', 'ct_grade_core')";

// The cap on the length brings a longtext's 4294967295 within a signed 32-bit integer. A type
// without a length stays null, since least gives null for a null argument.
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

// Ordered by the position in the index because ReadIndexes appends as the rows come;
// (plgr_agentid, idx) and (idx, plgr_agentid) serve different queries.
constexpr const char* kIndexColumns =
    "select table_name, index_name, lower(column_name) name, sub_part is null whole, "
    "non_unique = 0 is_unique "
    "from information_schema.statistics "
    "where table_schema = database() and table_name in ('player_grade', 'ct_grade_core') "
    "order by table_name, index_name, seq_in_index";

// Keeps "has no such property" apart from 0: a scale of 0 is a value, a text column's scale is
// none.
std::optional<int64_t> OptionalInteger(const TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

ColumnType ReadColumnType(TADOQuery& query) {
  ColumnType type;
  type.data_type = query.FieldByName("data_type").AsString();
  type.column_type = query.FieldByName("column_type").AsString();
  type.char_length = OptionalInteger(query.FieldByName("char_length"));
  type.charset = query.FieldByName("charset").AsString();
  type.precision = OptionalInteger(query.FieldByName("numeric_precision"));
  type.scale = OptionalInteger(query.FieldByName("numeric_scale"));
  type.nullable = query.FieldByName("nullable").AsInteger() != 0;
  type.has_default = query.FieldByName("has_default").AsInteger() != 0;
  type.auto_increment = query.FieldByName("auto_increment").AsInteger() != 0;
  type.generated = query.FieldByName("generated").AsInteger() != 0;
  return type;
}

void Open(TADOQuery& query, const char* text) {
  query.SetSQL(text);
  query.Parameters().clear();
  query.Open();
}

}  // namespace

const ColumnType* TableFacts::Column(std::string_view name) const {
  for (const auto& [found, type] : columns) {
    if (found == name) return &type;
  }
  return nullptr;
}

// Appends the columns, so calling it again on the same object would list them twice.
void CopyTables::ReadTables(TADOQuery& query) {
  for (Open(query, kTables); !query.Eof(); query.Next()) {
    TableFacts& table = tables_[query.FieldByName("name").AsString()];
    table.engine = query.FieldByName("engine").AsString();
    table.transactional = query.FieldByName("transactions").AsString() == "YES";
  }
  for (Open(query, kColumns); !query.Eof(); query.Next()) {
    auto table = tables_.find(query.FieldByName("table_name").AsString());
    // A table that was not there for the first query, but is for this one, has no record and is
    // skipped.
    if (table == tables_.end()) continue;
    ColumnType type = ReadColumnType(query);
    table->second.columns.emplace_back(query.FieldByName("name").AsString(), std::move(type));
  }
}

void CopyTables::ReadIndexes(TADOQuery& query) {
  for (Open(query, kIndexColumns); !query.Eof(); query.Next()) {
    auto table = tables_.find(query.FieldByName("table_name").AsString());
    if (table == tables_.end()) continue;
    const std::string index = query.FieldByName("index_name").AsString();
    // An index gets its entry together with its first column, so no list in indexes is empty and a
    // reader may take front() untested.
    table->second.indexes[index].push_back(
        {query.FieldByName("name").AsString(), query.FieldByName("whole").AsInteger() != 0});
    if (query.FieldByName("is_unique").AsInteger() != 0) table->second.unique_indexes.insert(index);
  }
}

// The pointer stays valid while this object lives, since a map does not move its entries when
// others are added.
const TableFacts* CopyTables::Find(std::string_view name) const {
  auto found = tables_.find(name);
  return found == tables_.end() ? nullptr : &found->second;
}

}  // namespace grade_migrate
