// A database connection opened from an OLE DB style connection string whose
// provider is the ODBC one (MSDASQL): its Extended Properties, with the
// time-outs and the character set added, are the ODBC attributes handed to
// the driver manager (SQLDriverConnectW).
#ifndef GRADE_MIGRATE_PLATFORM_ADO_CONNECTION_H_
#define GRADE_MIGRATE_PLATFORM_ADO_CONNECTION_H_

#include <cstdint>
#include <map>
#include <string>

#include "platform/utf16.h"

namespace grade_migrate {

// Splits a connection string into its key=value pairs. Keys are folded to
// lower case; a value may be enclosed in double quotes (a doubled quote
// inside stands for one) or single quotes. Throws EDatabaseError for a pair
// without "=" or an unclosed quote.
std::map<std::string, std::string> ParseConnectionString(const std::string& text);

// Created unconnected; the destructor disconnects and frees the ODBC handle
// and never throws. Needs CoInitialize before Open. Not
// copyable; statements attached to it must be released before it.
class TADOConnection {
 public:
  TADOConnection() = default;
  ~TADOConnection();
  TADOConnection(const TADOConnection&) = delete;
  TADOConnection& operator=(const TADOConnection&) = delete;

  // The string to open the connection with; holds the password, so it is
  // never shown.
  void SetConnectionString(const std::string& text) { connection_string_ = text; }

  // Connects without any prompt, within ConnectionTimeout seconds, then limits
  // every statement of the session to CommandTimeout seconds. Does nothing when
  // already connected. Throws EDatabaseError with the driver's message, leaving
  // the connection unconnected.
  void Open();
  bool Connected() const { return dbc_ != nullptr; }
  // Disconnects; the statements attached to it must have been detached
  // (TADOQuery::SetConnection). It may be opened again. Never throws.
  void Close() noexcept;

  // A transaction around the statements that follow: until CommitTrans or
  // RollbackTrans, nothing they do is committed. BeginTrans does nothing
  // while one is under way. CommitTrans throws EOleException when the server
  // does not commit (a deadlock, a cluster's certification failure); the
  // transaction is then rolled back. Both end with every statement
  // committing by itself again.
  // RollbackTrans never throws: it serves on the way out of a failure.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans() noexcept;
  bool InTransaction() const { return in_transaction_; }

  int32_t ConnectionTimeout() const { return 15; }
  int32_t CommandTimeout() const { return 30; }

  // The ODBC connection handle (an SQLHDBC, which is a void pointer); null
  // while unconnected.
  void* handle() const { return dbc_; }
  const Utf16Codec& codec() const { return codec_; }

 private:
  std::string OdbcAttributes() const;
  void Connect(const std::string& attributes);
  void LimitStatementTime();
  void SetAutoCommit(bool on);

  std::string connection_string_;
  void* dbc_ = nullptr;
  bool in_transaction_ = false;
  Utf16Codec codec_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_ADO_CONNECTION_H_
