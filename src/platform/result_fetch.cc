#include "platform/result_fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc_check.h"

namespace grade_migrate {
namespace {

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

// The result's columns, and the SQL type of each as the driver describes it.
struct Columns {
  std::vector<TField> fields;
  std::vector<SQLSMALLINT> sql_types;
};

Columns DescribeColumns(SQLHSTMT stmt, const Utf16Codec& codec) {
  SQLSMALLINT count = 0;
  CheckOdbc(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
  Columns columns;
  columns.fields.reserve(static_cast<size_t>(count));
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    SQLWCHAR name[256];
    SQLSMALLINT name_length = 0, sql_type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    CheckOdbc(SQLDescribeColW(stmt, column, name, 256, &name_length, &sql_type, &size, &digits,
                              &nullable),
              SQL_HANDLE_STMT, stmt);
    std::u16string_view name_text(reinterpret_cast<const char16_t*>(name),
                                  std::min<size_t>(static_cast<size_t>(name_length), 255));
    columns.fields.emplace_back(codec.ToUtf8(name_text), KindOf(sql_type));
    columns.sql_types.push_back(sql_type);
  }
  return columns;
}

// Reads a text in chunks and joins them; nullopt for NULL. Texts are read as
// UTF-8 (the connection's character set): this connector miscounts some
// characters (those whose code point ends in a byte from D8 to DB) in UTF-16,
// reporting short lengths when it reads and taking a unit too many when it is
// given parameters.
std::optional<std::string> ReadText(SQLHSTMT stmt, SQLUSMALLINT column) {
  std::string text;
  char chunk[16384];
  constexpr size_t kChunkBytes = sizeof chunk - 1;  // less the terminator
  while (true) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    if (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > kChunkBytes) {
      text.append(chunk, kChunkBytes);  // truncated: the rest follows
      continue;
    }
    text.append(chunk, static_cast<size_t>(indicator));
    break;
  }
  return text;
}

// A zero date ('0000-00-00') arrives as NULL and reads as the zero date-time.
FieldValue ReadDateTime(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT sql_type) {
  SQLLEN indicator = 0;
  if (sql_type == SQL_TYPE_TIME) {
    // Read as a time of day: converted to a timestamp, it would take today's date.
    SQL_TIME_STRUCT time{};
    CheckOdbc(SQLGetData(stmt, column, SQL_C_TYPE_TIME, &time, sizeof time, &indicator),
              SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NULL_DATA) return {};
    return Timestamp{{1899, 12, 30, time.hour, time.minute, time.second}, 0};
  }
  SQL_TIMESTAMP_STRUCT value{};
  CheckOdbc(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &value, sizeof value, &indicator),
            SQL_HANDLE_STMT, stmt);
  if (indicator == SQL_NULL_DATA) return {};
  return Timestamp{{value.year, value.month, value.day, value.hour, value.minute, value.second},
                   value.fraction};
}

// Reads a number as c_type, into a T; empty for NULL.
template <typename T>
FieldValue ReadNumber(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type) {
  T value = 0;
  SQLLEN indicator = 0;
  CheckOdbc(SQLGetData(stmt, column, c_type, &value, 0, &indicator), SQL_HANDLE_STMT, stmt);
  if (indicator == SQL_NULL_DATA) return {};
  return value;
}

FieldValue ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, FieldKind kind, SQLSMALLINT sql_type) {
  switch (kind) {
    case FieldKind::kInteger:
      return ReadNumber<int64_t>(stmt, column, SQL_C_SBIGINT);
    case FieldKind::kFloat:
      return ReadNumber<double>(stmt, column, SQL_C_DOUBLE);
    case FieldKind::kDateTime:
      return ReadDateTime(stmt, column, sql_type);
    case FieldKind::kText:
      if (std::optional<std::string> text = ReadText(stmt, column)) return std::move(*text);
      return {};
  }
  return {};
}

}  // namespace

ResultSet FetchResult(SQLHSTMT stmt, const Utf16Codec& codec) {
  Columns columns = DescribeColumns(stmt, codec);
  std::vector<ResultSet::Row> rows;
  while (true) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
    ResultSet::Row& row = rows.emplace_back();
    row.reserve(columns.fields.size());
    for (size_t i = 0; i < columns.fields.size(); ++i) {
      row.push_back(ReadValue(stmt, static_cast<SQLUSMALLINT>(i + 1), columns.fields[i].kind(),
                              columns.sql_types[i]));
    }
  }
  return ResultSet(std::move(columns.fields), std::move(rows));
}

}  // namespace grade_migrate
