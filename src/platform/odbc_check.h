// Reading an ODBC handle's diagnostic, and turning a failed call into
// EOleException with it.
#ifndef GRADE_MIGRATE_PLATFORM_ODBC_CHECK_H_
#define GRADE_MIGRATE_PLATFORM_ODBC_CHECK_H_

#include <sql.h>

#include <string>
#include <vector>

#include "platform/odbc_diagnostic.h"

namespace grade_migrate {

// Reads the first diagnostic record of handle (of handle_type). Never throws
// for a missing record: the state is empty and the message "OLE error ...".
OdbcDiagnostic ReadDiagnostic(SQLSMALLINT handle_type, SQLHANDLE handle);

// Every diagnostic record of handle, in order; none when it has none.
std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// The provider's text as a failure message: trailing control characters,
// blanks and full stops removed; "OLE error %.8X" with native_error when
// nothing is left.
std::string ProviderMessage(std::string description, long native_error);

// Throws EOleException with handle's diagnostic unless rc reports success.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_ODBC_CHECK_H_
