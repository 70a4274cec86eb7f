// The odbc.ini files where unixODBC looks for a data source, named for a
// --check line when it found none of that name.
#ifndef GRADE_MIGRATE_DB_CHECK_ODBC_INI_FILES_H_
#define GRADE_MIGRATE_DB_CHECK_ODBC_INI_FILES_H_

#include <string>

namespace grade_migrate {

// The user's file ($ODBCINI, else .odbc.ini in the home folder that the
// password database gives the user) and the system's ($ODBCSYSINI/odbc.ini,
// else /etc/odbc.ini, where Debian's unixODBC has it), in the order unixODBC
// reads them, each with where it comes from and "no such file" where there
// is none: "/home/op/.odbc.ini (the user's, no such file) and /etc/odbc.ini
// (the system's)".
std::string OdbcIniFilesText();

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_ODBC_INI_FILES_H_
