// Binding a statement's "?" markers to the values of one execution.
#ifndef GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_
#define GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado_query.h"

namespace grade_migrate {

// Binds values[i] to marker i + 1: a text as SQL_C_CHAR (UTF-8, the
// connection's character set) to a VARCHAR, bound in place, an integer as a
// 32-bit SQL_C_SLONG. The driver reads the values when the statement
// executes, so the binding and values must outlive the execution; the
// destructor unbinds and never throws. Throws EOleException when the driver
// refuses a binding.
class ParameterBinding {
 public:
  ParameterBinding(SQLHSTMT stmt, const std::vector<TParameter>& values);
  ~ParameterBinding();
  ParameterBinding(const ParameterBinding&) = delete;
  ParameterBinding& operator=(const ParameterBinding&) = delete;

 private:
  SQLHSTMT stmt_;
  std::vector<int32_t> integers_;
  std::vector<SQLLEN> lengths_;
};

// Binds sets parameter sets, held in values one after another, as an ODBC
// parameter array: one column-wise buffer per marker, so that the statement
// executes once for every set in one call. Every set has the same types.
// The destructor points the statement back at single values and unbinds; it
// never throws. Throws std::logic_error when values do not split into sets,
// EOleException when the driver refuses a binding.
class ParameterArrayBinding {
 public:
  ParameterArrayBinding(SQLHSTMT stmt, const std::vector<TParameter>& values, size_t sets);
  ~ParameterArrayBinding();
  ParameterArrayBinding(const ParameterArrayBinding&) = delete;
  ParameterArrayBinding& operator=(const ParameterArrayBinding&) = delete;

 private:
  void BindTexts(const std::vector<TParameter>& values, size_t column);
  void BindIntegers(const std::vector<TParameter>& values, size_t column);

  SQLHSTMT stmt_;
  size_t sets_;
  size_t columns_;
  std::vector<std::string> texts_;
  std::vector<std::vector<int32_t>> integers_;
  std::vector<std::vector<SQLLEN>> lengths_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_
