// A statement on a TADOConnection: an SQL text with bound values, run as a
// query whose whole result is fetched to the client, or executed.
#ifndef GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_
#define GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ado_connection.h"
#include "platform/field.h"
#include "platform/odbc_diagnostic.h"
#include "platform/result_set.h"

namespace grade_migrate {

// A value bound to one "?" of the text, in the order of the placeholders.
using TParameter = std::variant<std::string, int32_t>;

class ParameterArray;

// What the server said of an execution that succeeded.
struct TExecResult {
  // The rows the statement inserted, changed or deleted, as the driver
  // reports them (for a parameter array, all its sets together); -1 when
  // the driver cannot tell.
  int64_t rows_affected = -1;
  // The first diagnostic record of a success with information: this
  // connector reports some refusals of the server that way.
  std::optional<OdbcDiagnostic> warning;
};

// Replaces every ":name" outside quoted stretches by "?"; "::" stays as it is.
std::string ReplaceNamedParameters(std::string_view text);

// Created without a connection, a text or a result. The connection is not
// owned and must outlive the query; the destructor frees the ODBC statement
// and never throws. A text is prepared once and re-executed while it stays
// the same. Running without an open connection throws EDatabaseError
// "Connection is not open".
class TADOQuery {
 public:
  TADOQuery() = default;
  ~TADOQuery();
  TADOQuery(const TADOQuery&) = delete;
  TADOQuery& operator=(const TADOQuery&) = delete;

  // Attaches the query to connection (null: to none), freeing the statement
  // it had on the connection before.
  void SetConnection(TADOConnection* connection);
  // With parameter parsing on (the default), ":name" in a text becomes "?".
  // Applies to the texts given afterwards.
  void SetParamCheck(bool on) { param_check_ = on; }
  // Closes the result, if any, and takes the text.
  void SetSQL(std::string_view text);
  std::vector<TParameter>& Parameters() { return parameters_; }

  // Runs the text with the parameters and fetches the whole result; leaves the
  // query on the first row. Throws EOleException when the server refuses it,
  // leaving no result.
  void Open();
  // Executes the text with the parameters; the effect is committed when it
  // returns, unless the connection is in a transaction. Throws EOleException
  // when the server refuses it.
  TExecResult ExecSQL();
  // Executes the text once for each parameter set of values, in one call (an
  // ODBC parameter array: the connector sends one bulk command); Parameters()
  // is not used. Throws EOleException when the server refuses the statement.
  TExecResult ExecSQLArray(const ParameterArray& values);
  // Discards the result; does nothing when there is none.
  void Close() { result_ = ResultSet(); }

  // The result's cursor (see ResultSet).
  bool IsEmpty() const { return result_.IsEmpty(); }
  bool Eof() const { return result_.Eof(); }
  void Next() { result_.Next(); }
  void First() { result_.First(); }
  void Last() { result_.Last(); }
  int32_t RecordCount() const { return result_.RecordCount(); }
  int32_t RecNo() const { return result_.RecNo(); }
  void SetRecNo(int32_t number) { result_.SetRecNo(number); }

  // The column of that name, in any letter case; valid until Close or the
  // next text. Throws EDatabaseError "Field '%s' not found".
  TField& FieldByName(std::string_view name) { return result_.FieldByName(name); }
  // The fetched result that the cursor above walks; valid until Close or the
  // next text.
  ResultSet& Result() { return result_; }
  // Hands the fetched result over, fields and cursor with it, and leaves the
  // query closed: the result stays valid while the query runs again.
  ResultSet TakeResult() { return std::exchange(result_, ResultSet()); }

 private:
  void* Statement();
  void* Prepare();

  TADOConnection* connection_ = nullptr;
  bool param_check_ = true;
  std::string sql_;
  std::string prepared_sql_;
  std::vector<TParameter> parameters_;
  // The ODBC statement handle (an SQLHSTMT), allocated at the first run.
  void* stmt_ = nullptr;
  ResultSet result_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_
