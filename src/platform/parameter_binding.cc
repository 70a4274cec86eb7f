/*
 * Gives the ODBC driver the addresses of parameter values and their lengths, one value or one
 * array per marker. Nothing is sent here: the driver reads that memory when the statement
 * executes, so a binding must still be alive then. Constructors first drop the parameters bound
 * earlier on the same handle, so two bindings cannot serve one statement at once; destructors
 * unbind.
 */
#include "platform/parameter_binding.h"

#include <sqlext.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "platform/odbc_check.h"

namespace grade_migrate {
namespace {

// Points the driver at sets parameter sets, or back at single values for
// sets = 1. Which sets the driver calls applied is not asked: what the server
// stored is read back instead.
void SetParamsetSize(SQLHSTMT stmt, size_t sets) {
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0);
}

}  // namespace

ParameterBinding::ParameterBinding(SQLHSTMT stmt, const std::vector<TParameter>& values)
    : stmt_(stmt) {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  size_t count = values.size();
  // Reserved up front: the driver keeps pointers into these buffers.
  integers_.reserve(count);
  lengths_.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* text = std::get_if<std::string>(&values[i])) {
      lengths_[i] = static_cast<SQLLEN>(text->size());
      // The column size is kept at 1 or more because a driver may refuse a VARCHAR of size 0; for
      // an empty text lengths_[i] is still 0, so the value stays empty.
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(text->size(), 1), 0, const_cast<char*>(text->data()),
                            lengths_[i], &lengths_[i]);
    } else {
      // lengths_[i] keeps its 0 here: the driver ignores it for a fixed-size type unless it is a
      // marker such as SQL_NULL_DATA.
      int32_t& value = integers_.emplace_back(std::get<int32_t>(values[i]));
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value,
                            0, &lengths_[i]);
    }
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
  }
}

ParameterBinding::~ParameterBinding() { SQLFreeStmt(stmt_, SQL_RESET_PARAMS); }

// The driver takes the lengths as SQLLEN.
static_assert(std::is_same_v<SQLLEN, int64_t>);

ParameterArrayBinding::ParameterArrayBinding(SQLHSTMT stmt, const ParameterArray& values)
    : stmt_(stmt) {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  const std::vector<ParameterArray::Column>& columns = values.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const ParameterArray::Column& column = columns[i];
    auto number = static_cast<SQLUSMALLINT>(i + 1);
    auto* lengths = const_cast<SQLLEN*>(column.lengths.data());
    // The width is also the step between the texts of successive sets: with width 10, the third
    // set's text is read from byte 20.
    SQLRETURN rc =
        column.text ? SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                       column.width, 0, const_cast<char*>(column.texts.data()),
                                       static_cast<SQLLEN>(column.width), lengths)
                    : SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                       0, const_cast<int32_t*>(column.integers.data()), 0, lengths);
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
  }
  SetParamsetSize(stmt_, values.sets());
}

ParameterArrayBinding::~ParameterArrayBinding() {
  // SQL_RESET_PARAMS does not reset the set count, and ParameterBinding never sets it, so a count
  // left here would make the driver read past its single values.
  SetParamsetSize(stmt_, 1);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

}  // namespace grade_migrate
