// A statement on a TADOConnection: an SQL text with bound values, run as a
// query whose whole result is fetched to the client, or executed.
#ifndef GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_
#define GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ado_connection.h"
#include "platform/field.h"
#include "platform/odbc_diagnostic.h"

namespace grade_migrate {

// A value bound to one "?" of the text, in the order of the placeholders.
using TParameter = std::variant<std::string, int32_t>;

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
// the same.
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
  // Executes the text once for each of sets parameter sets, in one call (an
  // ODBC parameter array: the connector sends one bulk command). Parameters()
  // holds the sets one after another; every set has the same types. Throws
  // EOleException when the server refuses the statement.
  TExecResult ExecSQLArray(int32_t sets);
  // Discards the result; does nothing when there is none.
  void Close();

  bool IsEmpty() const { return rows_.empty(); }
  bool Eof() const { return current_ >= rows_.size(); }
  void Next();
  void First();
  void Last();
  int32_t RecordCount() const { return static_cast<int32_t>(rows_.size()); }
  // The current row's number, from 1; RecordCount() + 1 at Eof.
  int32_t RecNo() const { return static_cast<int32_t>(current_) + 1; }
  // Moves to row number, from 1 (past the last row: to Eof).
  void SetRecNo(int32_t number);
  // Orders the client's rows by an integer field, ascending (stable).
  void Sort(std::string_view field_name);
  // Drops the last count rows of the client's copy; the query goes to its first row.
  void DropLastRows(int32_t count);

  // The column of that name, in any letter case; valid until Close or the
  // next text. Throws EDatabaseError "Field '%s' not found".
  TField& FieldByName(std::string_view name);

 private:
  SQLHSTMT Statement();
  SQLHSTMT Prepare();
  TExecResult Execute();
  void BindParameters();
  void BindParameterArrays(size_t sets);
  void SetParamsetSize(size_t sets);
  void DescribeColumns();
  void FetchRows();
  FieldValue ReadValue(SQLUSMALLINT column, FieldKind kind, SQLSMALLINT sql_type);
  std::string ReadText(SQLUSMALLINT column, bool& is_null);
  void Position(size_t row);

  TADOConnection* connection_ = nullptr;
  bool param_check_ = true;
  std::string sql_;
  std::string prepared_sql_;
  std::vector<TParameter> parameters_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;

  // Buffers the bound parameters point into, kept until the next execution.
  std::vector<int32_t> bound_integers_;
  std::vector<SQLLEN> bound_lengths_;
  // The same for parameter arrays: one buffer per column, column-wise.
  std::vector<std::string> array_texts_;
  std::vector<std::vector<int32_t>> array_integers_;
  std::vector<std::vector<SQLLEN>> array_lengths_;

  std::vector<TField> fields_;
  std::vector<SQLSMALLINT> sql_types_;  // of each field, as the driver describes it
  std::vector<std::vector<FieldValue>> rows_;
  size_t current_ = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_ADO_QUERY_H_
