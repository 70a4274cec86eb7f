// What a driver said about a call, as plain text: kept free of the ODBC
// headers, so that the statement's interface can carry it.
#ifndef GRADE_MIGRATE_PLATFORM_ODBC_DIAGNOSTIC_H_
#define GRADE_MIGRATE_PLATFORM_ODBC_DIAGNOSTIC_H_

#include <string>

namespace grade_migrate {

// The first diagnostic record of an ODBC handle: its SQLSTATE ("01000",
// "HY000" and so on; empty when there is none) and its message, already
// shortened by ProviderMessage.
struct OdbcDiagnostic {
  std::string sql_state;
  std::string message;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_ODBC_DIAGNOSTIC_H_
