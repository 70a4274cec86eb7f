#include "platform/ado_query.h"

#include <sqlext.h>

#include <cctype>

#include "platform/exceptions.h"
#include "platform/odbc_check.h"
#include "platform/parameter_array.h"
#include "platform/parameter_binding.h"
#include "platform/result_fetch.h"

namespace grade_migrate {
namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Executes the prepared statement. A success is taken with what came with it:
// the first diagnostic record of a success with information, read before any
// other call clears it, and the count of rows affected.
TExecResult ExecuteChecked(SQLHSTMT stmt) {
  SQLRETURN rc = SQLExecute(stmt);
  CheckOdbc(rc, SQL_HANDLE_STMT, stmt);
  TExecResult result;
  if (rc == SQL_SUCCESS_WITH_INFO) result.warning = ReadDiagnostic(SQL_HANDLE_STMT, stmt);
  SQLLEN rows = -1;
  if (rc == SQL_NO_DATA) {
    rows = 0;
  } else if (!SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) {
    rows = -1;
  }
  result.rows_affected = rows;
  return result;
}

}  // namespace

std::string ReplaceNamedParameters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      out += "::";
      ++i;
      continue;
    } else if (c == ':' && i + 1 < text.size() && IsNameChar(text[i + 1])) {
      while (i + 1 < text.size() && IsNameChar(text[i + 1])) ++i;
      out.push_back('?');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

TADOQuery::~TADOQuery() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void TADOQuery::SetConnection(TADOConnection* connection) {
  Close();
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = SQL_NULL_HSTMT;
  prepared_sql_.clear();
  connection_ = connection;
}

void TADOQuery::SetSQL(std::string_view text) {
  Close();
  sql_ = param_check_ ? ReplaceNamedParameters(text) : std::string(text);
}

// The statement is bound to the connection when it first runs.
SQLHSTMT TADOQuery::Statement() {
  if (stmt_ != SQL_NULL_HSTMT) return stmt_;
  if (connection_ == nullptr || !connection_->Connected()) {
    throw EDatabaseError("Connection is not open");
  }
  SQLHDBC dbc = connection_->handle();
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc);
  // Not every connector supports it; the session limit of the connection
  // bounds the statement there.
  SQLSetStmtAttrW(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection_->CommandTimeout())),
                  0);
  return stmt_;
}

// Prepares the text unless it is the one prepared last.
SQLHSTMT TADOQuery::Prepare() {
  SQLHSTMT stmt = Statement();
  if (sql_ != prepared_sql_) {
    prepared_sql_.clear();
    std::u16string text = connection_->codec().ToUtf16(sql_);
    CheckOdbc(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()),
                          static_cast<SQLINTEGER>(text.size())),
              SQL_HANDLE_STMT, stmt);
    prepared_sql_ = sql_;
  }
  return stmt;
}

void TADOQuery::Open() {
  Close();
  SQLHSTMT stmt = Prepare();
  ParameterBinding binding(stmt, parameters_);
  ExecuteChecked(stmt);
  try {
    result_ = FetchResult(connection_->handle(), stmt, connection_->codec());
  } catch (...) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

TExecResult TADOQuery::ExecSQL() {
  Close();
  SQLHSTMT stmt = Prepare();
  ParameterBinding binding(stmt, parameters_);
  TExecResult result = ExecuteChecked(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  return result;
}

TExecResult TADOQuery::ExecSQLArray(const ParameterArray& values) {
  Close();
  SQLHSTMT stmt = Prepare();
  ParameterArrayBinding binding(stmt, values);
  TExecResult result;
  try {
    result = ExecuteChecked(stmt);
  } catch (...) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return result;
}

}  // namespace grade_migrate
