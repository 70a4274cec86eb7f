// Binding a statement's "?" markers to the values of one execution.
#ifndef GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_
#define GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado_query.h"
#include "platform/parameter_array.h"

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

// Binds the buffers of values as an ODBC parameter array, so that the
// statement executes once for every set in one call. values must outlive
// the execution; the driver only reads them. The destructor points the
// statement back at single values and unbinds; it never throws. Throws
// EOleException when the driver refuses a binding.
class ParameterArrayBinding {
 public:
  ParameterArrayBinding(SQLHSTMT stmt, const ParameterArray& values);
  ~ParameterArrayBinding();
  ParameterArrayBinding(const ParameterArrayBinding&) = delete;
  ParameterArrayBinding& operator=(const ParameterArrayBinding&) = delete;

 private:
  SQLHSTMT stmt_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_PARAMETER_BINDING_H_
