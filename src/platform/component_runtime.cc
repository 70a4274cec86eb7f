/*
 * Holds the process's single ODBC environment in one variable shared by the three functions. A
 * null handle means uninitialised, which makes repeated setup or teardown harmless and lets setup
 * run again after teardown.
 */
#include "platform/component_runtime.h"

#include <sqlext.h>

#include <stdexcept>

namespace grade_migrate {
namespace {

// The one environment the process owns; set only by the functions below.
SQLHENV environment = SQL_NULL_HENV;

}  // namespace

void CoInitialize(void* /*reserved*/) {
  if (environment != SQL_NULL_HENV) return;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    throw std::runtime_error("cannot allocate the ODBC environment");
  }
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw std::runtime_error("cannot select ODBC 3 behaviour");
  }
  // Stored only once both calls have succeeded: after a failure the variable is still null, and
  // CoInitialize can be tried again.
  environment = env;
}

void CoUninitialize() {
  if (environment == SQL_NULL_HENV) return;
  SQLFreeHandle(SQL_HANDLE_ENV, environment);
  environment = SQL_NULL_HENV;
}

void* OdbcEnvironment() {
  if (environment == SQL_NULL_HENV) throw std::logic_error("CoInitialize has not been called");
  return environment;
}

}  // namespace grade_migrate
