#include "platform/ado_query.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/exceptions.h"
#include "platform/odbc_check.h"

namespace grade_migrate {
namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

FieldKind KindOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return FieldKind::kInteger;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return FieldKind::kFloat;
    case SQL_DATETIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return FieldKind::kDateTime;
    default:
      return FieldKind::kText;
  }
}

// Executes the prepared statement. A success is taken with what came with it:
// the first diagnostic record of a success with information, read before any
// other call clears it, and the count of rows affected.
TExecResult ExecuteChecked(SQLHSTMT stmt) {
  SQLRETURN rc = SQLExecute(stmt);
  CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
  TExecResult result;
  if (rc == SQL_SUCCESS_WITH_INFO) result.warning = ReadDiagnostic(SQL_HANDLE_STMT, stmt);
  SQLLEN rows = -1;
  if (rc == SQL_NO_DATA) {
    rows = 0;
  } else if (!SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) {
    rows = -1;
  }
  result.rows_affected = rows;
  return result;
}

}  // namespace

std::string ReplaceNamedParameters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      out += "::";
      ++i;
      continue;
    } else if (c == ':' && i + 1 < text.size() && IsNameChar(text[i + 1])) {
      while (i + 1 < text.size() && IsNameChar(text[i + 1])) ++i;
      out.push_back('?');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

TADOQuery::~TADOQuery() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void TADOQuery::SetConnection(TADOConnection* connection) {
  Close();
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = SQL_NULL_HSTMT;
  prepared_sql_.clear();
  connection_ = connection;
}

void TADOQuery::SetSQL(std::string_view text) {
  Close();
  sql_ = param_check_ ? ReplaceNamedParameters(text) : std::string(text);
}

// The statement is bound to the connection when it first runs.
SQLHSTMT TADOQuery::Statement() {
  if (stmt_ != SQL_NULL_HSTMT) return stmt_;
  if (connection_ == nullptr || !connection_->Connected()) {
    throw EDatabaseError("Connection is not open");
  }
  SQLHDBC dbc = connection_->handle();
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc);
  // Not every connector supports it; the session limit of the connection
  // bounds the statement there.
  SQLSetStmtAttrW(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection_->CommandTimeout())),
                  0);
  return stmt_;
}

// Prepares the text unless it is the one prepared last.
SQLHSTMT TADOQuery::Prepare() {
  SQLHSTMT stmt = Statement();
  if (sql_ != prepared_sql_) {
    prepared_sql_.clear();
    std::u16string text = connection_->codec().ToUtf16(sql_);
    CheckOdbc(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()),
                          static_cast<SQLINTEGER>(text.size())),
              SQL_HANDLE_STMT, stmt);
    prepared_sql_ = sql_;
  }
  return stmt;
}

TExecResult TADOQuery::Execute() {
  SQLHSTMT stmt = Prepare();
  BindParameters();
  return ExecuteChecked(stmt);
}

void TADOQuery::BindParameters() {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  size_t count = parameters_.size();
  // Reserved up front: the driver keeps pointers into these buffers. Texts
  // are bound in place: parameters_ stays unchanged until the execution.
  bound_integers_.clear();
  bound_integers_.reserve(count);
  bound_lengths_.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* text = std::get_if<std::string>(&parameters_[i])) {
      bound_lengths_[i] = static_cast<SQLLEN>(text->size());
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(text->size(), 1), 0, const_cast<char*>(text->data()),
                            bound_lengths_[i], &bound_lengths_[i]);
    } else {
      int32_t& value = bound_integers_.emplace_back(std::get<int32_t>(parameters_[i]));
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value,
                            0, &bound_lengths_[i]);
    }
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
  }
}

TExecResult TADOQuery::ExecSQLArray(int32_t sets) {
  Close();
  SQLHSTMT stmt = Prepare();
  auto count = static_cast<size_t>(std::max(sets, 0));
  BindParameterArrays(count);
  SetParamsetSize(count);
  TExecResult result;
  try {
    result = ExecuteChecked(stmt);
  } catch (...) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SetParamsetSize(1);
    throw;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SetParamsetSize(1);
  return result;
}

// Points the driver at sets parameter sets, or back at single values for
// sets = 1. Which sets the driver calls applied is not asked: what the server
// stored is read back instead.
void TADOQuery::SetParamsetSize(size_t sets) {
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0);
}

void TADOQuery::BindParameterArrays(size_t sets) {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  size_t columns = sets == 0 ? 0 : parameters_.size() / sets;
  if (columns * sets != parameters_.size()) {
    throw std::logic_error("parameter count is not a multiple of the set count");
  }
  array_texts_.assign(columns, {});
  array_integers_.assign(columns, {});
  array_lengths_.assign(columns, std::vector<SQLLEN>(sets, 0));
  for (size_t column = 0; column < columns; ++column) {
    auto number = static_cast<SQLUSMALLINT>(column + 1);
    std::vector<SQLLEN>& lengths = array_lengths_[column];
    SQLRETURN rc;
    if (std::holds_alternative<std::string>(parameters_[column])) {
      // Each set's text in a slot of the longest one's size.
      size_t widest = 1;
      for (size_t set = 0; set < sets; ++set) {
        widest =
            std::max(widest, std::get<std::string>(parameters_[set * columns + column]).size());
      }
      std::string& buffer = array_texts_[column];
      buffer.assign(sets * widest, '\0');
      for (size_t set = 0; set < sets; ++set) {
        const std::string& text = std::get<std::string>(parameters_[set * columns + column]);
        text.copy(buffer.data() + set * widest, text.size());
        lengths[set] = static_cast<SQLLEN>(text.size());
      }
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, widest, 0,
                            buffer.data(), static_cast<SQLLEN>(widest), lengths.data());
    } else {
      std::vector<int32_t>& values = array_integers_[column];
      values.resize(sets);
      for (size_t set = 0; set < sets; ++set) {
        values[set] = std::get<int32_t>(parameters_[set * columns + column]);
      }
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            values.data(), 0, lengths.data());
    }
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
  }
}

void TADOQuery::Open() {
  Close();
  Execute();
  try {
    DescribeColumns();
    FetchRows();
  } catch (...) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    Close();
    throw;
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  Position(0);
}

TExecResult TADOQuery::ExecSQL() {
  Close();
  TExecResult result = Execute();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return result;
}

void TADOQuery::Close() {
  rows_.clear();
  fields_.clear();
  current_ = 0;
}

void TADOQuery::DescribeColumns() {
  SQLSMALLINT count = 0;
  CheckOdbc(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_);
  fields_.reserve(static_cast<size_t>(count));
  sql_types_.clear();
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    SQLWCHAR name[256];
    SQLSMALLINT name_length = 0, sql_type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    CheckOdbc(SQLDescribeColW(stmt_, column, name, 256, &name_length, &sql_type, &size, &digits,
                              &nullable),
              SQL_HANDLE_STMT, stmt_);
    std::u16string_view name_text(reinterpret_cast<const char16_t*>(name),
                                  std::min<size_t>(static_cast<size_t>(name_length), 255));
    fields_.emplace_back(connection_->codec().ToUtf8(name_text), KindOf(sql_type));
    sql_types_.push_back(sql_type);
  }
}

void TADOQuery::FetchRows() {
  while (true) {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) return;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
    std::vector<FieldValue>& row = rows_.emplace_back();
    row.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      row.push_back(ReadValue(static_cast<SQLUSMALLINT>(i + 1), fields_[i].kind(), sql_types_[i]));
    }
  }
}

FieldValue TADOQuery::ReadValue(SQLUSMALLINT column, FieldKind kind, SQLSMALLINT sql_type) {
  SQLLEN indicator = 0;
  switch (kind) {
    case FieldKind::kInteger: {
      int64_t value = 0;
      CheckOdbc(SQLGetData(stmt_, column, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT,
                stmt_);
      if (indicator == SQL_NULL_DATA) return {};
      return value;
    }
    case FieldKind::kFloat: {
      double value = 0;
      CheckOdbc(SQLGetData(stmt_, column, SQL_C_DOUBLE, &value, 0, &indicator), SQL_HANDLE_STMT,
                stmt_);
      if (indicator == SQL_NULL_DATA) return {};
      return value;
    }
    case FieldKind::kDateTime: {
      // A zero date ('0000-00-00') arrives as NULL and reads as the zero date-time.
      if (sql_type == SQL_TYPE_TIME) {
        // Read as a time of day: converted to a timestamp, it would take today's date.
        SQL_TIME_STRUCT time{};
        CheckOdbc(SQLGetData(stmt_, column, SQL_C_TYPE_TIME, &time, sizeof time, &indicator),
                  SQL_HANDLE_STMT, stmt_);
        if (indicator == SQL_NULL_DATA) return {};
        return Timestamp{1899, 12, 30, time.hour, time.minute, time.second, 0};
      }
      SQL_TIMESTAMP_STRUCT value{};
      CheckOdbc(SQLGetData(stmt_, column, SQL_C_TYPE_TIMESTAMP, &value, sizeof value, &indicator),
                SQL_HANDLE_STMT, stmt_);
      if (indicator == SQL_NULL_DATA) return {};
      return Timestamp{value.year,   value.month,  value.day,     value.hour,
                       value.minute, value.second, value.fraction};
    }
    case FieldKind::kText: {
      bool is_null = false;
      std::string text = ReadText(column, is_null);
      if (is_null) return {};
      return text;
    }
  }
  return {};
}

// Reads a text in chunks and joins them. Texts are read as UTF-8 (the
// connection's character set): this connector miscounts some characters
// (those whose code point ends in a byte from D8 to DB) in UTF-16, reporting
// short lengths when it reads and taking a unit too many when it is given
// parameters.
std::string TADOQuery::ReadText(SQLUSMALLINT column, bool& is_null) {
  std::string text;
  char chunk[16384];
  constexpr size_t kChunkBytes = sizeof chunk - 1;  // less the terminator
  while (true) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
    if (indicator == SQL_NULL_DATA) {
      is_null = true;
      return "";
    }
    if (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > kChunkBytes) {
      text.append(chunk, kChunkBytes);  // truncated: the rest follows
      continue;
    }
    text.append(chunk, static_cast<size_t>(indicator));
    break;
  }
  return text;
}

void TADOQuery::Position(size_t row) {
  current_ = std::min(row, rows_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].Attach(current_ < rows_.size() ? &rows_[current_][i] : nullptr);
  }
}

void TADOQuery::Next() {
  if (!Eof()) Position(current_ + 1);
}

void TADOQuery::First() { Position(0); }

void TADOQuery::SetRecNo(int32_t number) { Position(static_cast<size_t>(std::max(number, 1) - 1)); }

void TADOQuery::Last() { Position(rows_.empty() ? 0 : rows_.size() - 1); }

void TADOQuery::Sort(std::string_view field_name) {
  size_t index = static_cast<size_t>(&FieldByName(field_name) - fields_.data());
  auto key = [index](const std::vector<FieldValue>& row) {
    const auto* value = std::get_if<int64_t>(&row[index]);
    return value ? *value : INT64_MIN;
  };
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&key](const auto& a, const auto& b) { return key(a) < key(b); });
  Position(0);
}

void TADOQuery::DropLastRows(int32_t count) {
  rows_.resize(rows_.size() - std::min(rows_.size(), static_cast<size_t>(std::max(count, 0))));
  Position(0);
}

TField& TADOQuery::FieldByName(std::string_view name) {
  for (TField& field : fields_) {
    if (SameName(field.FieldName(), name)) return field;
  }
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

}  // namespace grade_migrate
