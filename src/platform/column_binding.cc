/*
 * Moves fixed-size column values from the driver into one slot per result column. The constructor
 * settles each slot's C type and binds the slots that ColumnsToBind allows, so a fetch fills those
 * directly. Value then turns the current row's slot into a FieldValue, first calling SQLGetData if
 * the slot is unbound. Both routes share the same buffer and indicator, so NULL and type handling
 * are the same for either.
 */
#include "platform/column_binding.h"

#include <sqlext.h>

#include "platform/odbc_check.h"

namespace grade_migrate {
namespace {

SQLSMALLINT CTypeOf(const ResultColumn& column) {
  switch (column.kind) {
    case FieldKind::kInteger:
      return SQL_C_SBIGINT;
    case FieldKind::kFloat:
      return SQL_C_DOUBLE;
    case FieldKind::kDateTime:
      // Read as a time of day: converted to a timestamp, it would take
      // today's date.
      return column.sql_type == SQL_TYPE_TIME ? SQL_C_TYPE_TIME : SQL_C_TYPE_TIMESTAMP;
    case FieldKind::kText:
      break;
  }
  return SQL_C_CHAR;
}

}  // namespace

std::vector<bool> ColumnsToBind(const std::vector<ResultColumn>& columns, bool getdata_any_column) {
  std::vector<bool> bind(columns.size(), false);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].kind == FieldKind::kText) {
      // Leaves this column and all after it unbound. For integer, text, float the result is true,
      // false, false; with getdata_any_column it is true, false, true.
      if (!getdata_any_column) break;
      continue;
    }
    bind[i] = true;
  }
  return bind;
}

ColumnBinding::ColumnBinding(SQLHSTMT stmt, const std::vector<ResultColumn>& columns,
                             bool getdata_any_column)
    : stmt_(stmt), slots_(columns.size()) {
  std::vector<bool> bind = ColumnsToBind(columns, getdata_any_column);
  try {
    for (size_t i = 0; i < columns.size(); ++i) {
      Slot& slot = slots_[i];
      // Set for unbound columns too, since Value passes it to SQLGetData.
      slot.c_type = CTypeOf(columns[i]);
      if (!bind[i]) continue;
      CheckOdbc(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(i + 1), slot.c_type, &slot.buffer,
                           sizeof slot.buffer, &slot.indicator),
                SQL_HANDLE_STMT, stmt_);
      slot.bound = true;
      binds_time_ = binds_time_ || slot.c_type == SQL_C_TYPE_TIME;
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so columns bound so far are
    // released here, before slots_ is freed.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    throw;
  }
}

ColumnBinding::~ColumnBinding() { SQLFreeStmt(stmt_, SQL_UNBIND); }

FieldValue ColumnBinding::Value(size_t column) {
  Slot& slot = slots_[column];
  if (!slot.bound) {
    CheckOdbc(SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column + 1), slot.c_type, &slot.buffer,
                         sizeof slot.buffer, &slot.indicator),
              SQL_HANDLE_STMT, stmt_);
  }
  if (slot.indicator == SQL_NULL_DATA) return {};
  const Buffer& value = slot.buffer;
  switch (slot.c_type) {
    case SQL_C_SBIGINT:
      return value.integer;
    case SQL_C_DOUBLE:
      return value.real;
    case SQL_C_TYPE_TIME:
      return Timestamp{{1899, 12, 30, value.time.hour, value.time.minute, value.time.second}, 0};
    default:
      return Timestamp{{value.timestamp.year, value.timestamp.month, value.timestamp.day,
                        value.timestamp.hour, value.timestamp.minute, value.timestamp.second},
                       value.timestamp.fraction};
  }
}

}  // namespace grade_migrate
