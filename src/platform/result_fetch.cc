#include "platform/result_fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/column_binding.h"
#include "platform/exceptions.h"
#include "platform/odbc_check.h"
#include "platform/text_store.h"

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

// The result's columns, and how each is read.
struct Columns {
  std::vector<TField> fields;
  std::vector<ResultColumn> types;
};

Columns DescribeColumns(SQLHSTMT stmt, const Utf16Codec& codec) {
  SQLSMALLINT count = 0;
  CheckOdbc(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
  Columns columns;
  columns.fields.reserve(static_cast<size_t>(count));
  columns.types.reserve(static_cast<size_t>(count));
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
    columns.types.push_back({KindOf(sql_type), sql_type});
  }
  return columns;
}

// Whether SQLGetData may read a column before a bound one. It is only ever
// called in column order, so SQL_GD_ANY_ORDER is not needed.
bool GetDataReadsAnyColumn(SQLHDBC dbc) {
  SQLUINTEGER extensions = 0;
  CheckOdbc(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr),
            SQL_HANDLE_DBC, dbc);
  return (extensions & SQL_GD_ANY_COLUMN) != 0;
}

// Moves to the next row; false past the last. A fetch that succeeds with
// information may have cut a bound value, and fails with the driver's record
// of it. The one cut taken is a fraction of a second dropped from a bound
// TIME (01S07; this connector names no column in the record), as reading the
// time alone drops it too.
bool FetchRow(SQLHSTMT stmt, bool binds_time) {
  SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) return false;
  CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
  if (rc == SQL_SUCCESS_WITH_INFO) {
    for (OdbcDiagnostic& record : ReadDiagnostics(SQL_HANDLE_STMT, stmt)) {
      if (binds_time && record.sql_state == "01S07") continue;
      throw EOleException(record.message, record.sql_state);
    }
  }
  return true;
}

// Appends the rest of a text to text, a chunk at a time, until the driver
// has no more of it.
void ReadRest(SQLHSTMT stmt, SQLUSMALLINT column, std::string& text) {
  char chunk[16384];
  constexpr size_t kChunkBytes = sizeof chunk - 1;  // less the terminator
  while (true) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) return;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > kChunkBytes) {
      text.append(chunk, kChunkBytes);  // truncated: the rest follows
      continue;
    }
    text.append(chunk, static_cast<size_t>(indicator));
    return;
  }
}

// Reads a text into texts; empty for NULL. A text longer than the first
// chunk, whose length the driver tells, is read the rest of the way straight
// into its place in texts, so that it is held once, at its size. Texts are
// read as UTF-8 (the connection's character set): this connector miscounts
// some characters (those whose code point ends in a byte from D8 to DB) in
// UTF-16, reporting short lengths when it reads and taking a unit too many
// when it is given parameters.
FieldValue ReadText(SQLHSTMT stmt, SQLUSMALLINT column, TextStore& texts) {
  char chunk[16384];
  constexpr size_t kChunkBytes = sizeof chunk - 1;  // less the terminator
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
  if (rc == SQL_NO_DATA) return TextRef{};
  CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
  if (indicator == SQL_NULL_DATA) return {};
  if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= kChunkBytes) {
    return TextRef{texts.Add({chunk, static_cast<size_t>(indicator)})};
  }
  if (indicator != SQL_NO_TOTAL) {
    const size_t room = static_cast<size_t>(indicator) + 1;  // with the terminator
    char* place = texts.Allocate(room);
    std::memcpy(place, chunk, kChunkBytes);
    rc = SQLGetData(stmt, column, SQL_C_CHAR, place + kChunkBytes,
                    static_cast<SQLLEN>(room - kChunkBytes), &indicator);
    if (rc == SQL_NO_DATA) indicator = 0;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) < room - kChunkBytes) {
      const size_t size = kChunkBytes + static_cast<size_t>(indicator);
      texts.ShrinkLast(room, size);
      return TextRef{{place, size}};
    }
    // Longer than the driver told: the text is joined from chunks after all.
    std::string text(place, room - 1);
    ReadRest(stmt, column, text);
    return TextRef{texts.Add(text)};
  }
  std::string text(chunk, kChunkBytes);
  ReadRest(stmt, column, text);
  return TextRef{texts.Add(text)};
}

}  // namespace

ResultSet FetchResult(SQLHDBC dbc, SQLHSTMT stmt, const Utf16Codec& codec) {
  Columns columns = DescribeColumns(stmt, codec);
  ColumnBinding binding(stmt, columns.types, GetDataReadsAnyColumn(dbc));
  std::vector<FieldValue> cells;
  TextStore texts;
  while (FetchRow(stmt, binding.BindsTime())) {
    for (size_t i = 0; i < columns.types.size(); ++i) {
      cells.push_back(columns.types[i].kind == FieldKind::kText
                          ? ReadText(stmt, static_cast<SQLUSMALLINT>(i + 1), texts)
                          : binding.Value(i));
    }
  }
  return ResultSet(std::move(columns.fields), std::move(cells), std::move(texts));
}

}  // namespace grade_migrate
