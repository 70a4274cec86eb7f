#include "platform/parameter_binding.h"

#include <sqlext.h>

#include <algorithm>
#include <stdexcept>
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
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(text->size(), 1), 0, const_cast<char*>(text->data()),
                            lengths_[i], &lengths_[i]);
    } else {
      int32_t& value = integers_.emplace_back(std::get<int32_t>(values[i]));
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value,
                            0, &lengths_[i]);
    }
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt_);
  }
}

ParameterBinding::~ParameterBinding() { SQLFreeStmt(stmt_, SQL_RESET_PARAMS); }

ParameterArrayBinding::ParameterArrayBinding(SQLHSTMT stmt, const std::vector<TParameter>& values,
                                             size_t sets)
    : stmt_(stmt), sets_(sets), columns_(sets == 0 ? 0 : values.size() / sets) {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  if (columns_ * sets_ != values.size()) {
    throw std::logic_error("parameter count is not a multiple of the set count");
  }
  texts_.assign(columns_, {});
  integers_.assign(columns_, {});
  lengths_.assign(columns_, std::vector<SQLLEN>(sets_, 0));
  for (size_t column = 0; column < columns_; ++column) {
    if (std::holds_alternative<std::string>(values[column])) {
      BindTexts(values, column);
    } else {
      BindIntegers(values, column);
    }
  }
  SetParamsetSize(stmt_, sets_);
}

ParameterArrayBinding::~ParameterArrayBinding() {
  SetParamsetSize(stmt_, 1);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

// Each set's text in a slot of the longest one's size.
void ParameterArrayBinding::BindTexts(const std::vector<TParameter>& values, size_t column) {
  auto text_of = [&](size_t set) -> const std::string& {
    return std::get<std::string>(values[set * columns_ + column]);
  };
  size_t widest = 1;
  for (size_t set = 0; set < sets_; ++set) widest = std::max(widest, text_of(set).size());
  std::string& buffer = texts_[column];
  std::vector<SQLLEN>& lengths = lengths_[column];
  buffer.assign(sets_ * widest, '\0');
  for (size_t set = 0; set < sets_; ++set) {
    const std::string& text = text_of(set);
    text.copy(buffer.data() + set * widest, text.size());
    lengths[set] = static_cast<SQLLEN>(text.size());
  }
  CheckOdbc(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(column + 1), SQL_PARAM_INPUT,
                             SQL_C_CHAR, SQL_VARCHAR, widest, 0, buffer.data(),
                             static_cast<SQLLEN>(widest), lengths.data()),
            SQL_HANDLE_STMT, stmt_);
}

void ParameterArrayBinding::BindIntegers(const std::vector<TParameter>& values, size_t column) {
  std::vector<int32_t>& integers = integers_[column];
  integers.resize(sets_);
  for (size_t set = 0; set < sets_; ++set) {
    integers[set] = std::get<int32_t>(values[set * columns_ + column]);
  }
  CheckOdbc(
      SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(column + 1), SQL_PARAM_INPUT, SQL_C_SLONG,
                       SQL_INTEGER, 0, 0, integers.data(), 0, lengths_[column].data()),
      SQL_HANDLE_STMT, stmt_);
}

}  // namespace grade_migrate
