#include "platform/ado_connection.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

#include "platform/component_runtime.h"
#include "platform/exceptions.h"
#include "platform/odbc_check.h"

namespace grade_migrate {
namespace {

// Seconds beyond the statement limit that a silent server is waited for.
constexpr int32_t kSilenceMargin = 15;

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads a quoted value starting at text[pos] (the quote) and leaves pos after
// the closing quote; a doubled quote inside stands for one.
std::string ReadQuoted(const std::string& text, size_t& pos) {
  char quote = text[pos++];
  std::string value;
  while (true) {
    if (pos >= text.size()) throw EDatabaseError("Connection string has an unclosed quote");
    if (text[pos] == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        value.push_back(quote);
        pos += 2;
        continue;
      }
      ++pos;
      return value;
    }
    value.push_back(text[pos++]);
  }
}

// The provider must be the one for ODBC data sources, with or without its version.
void CheckProvider(const std::map<std::string, std::string>& pairs) {
  auto it = pairs.find("provider");
  std::string provider = it == pairs.end() ? "" : it->second;
  static const std::regex kOdbcProvider("msdasql(\\.[0-9]+)?", std::regex::icase);
  if (!std::regex_match(provider, kOdbcProvider)) {
    throw EDatabaseError("Provider '" + provider +
                         "' is not supported: only MSDASQL, the ODBC provider, is available");
  }
}

// Frees an ODBC handle when it goes out of scope; never throws.
struct HandleFree {
  SQLSMALLINT type;
  void operator()(void* handle) const { SQLFreeHandle(type, handle); }
};
using ScopedHandle = std::unique_ptr<void, HandleFree>;

}  // namespace

std::map<std::string, std::string> ParseConnectionString(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t equals = text.find('=', pos);
    if (equals == std::string::npos) {
      if (Trim(text.substr(pos)).empty()) break;
      throw EDatabaseError("Connection string pair without '=': " + text.substr(pos, 40));
    }
    std::string key = Lower(Trim(text.substr(pos, equals - pos)));
    pos = equals + 1;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string value;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
      value = ReadQuoted(text, pos);
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos < text.size() && text[pos] != ';') {
        throw EDatabaseError("Connection string has text after a quoted value of " + key);
      }
    } else {
      size_t end = std::min(text.find(';', pos), text.size());
      value = Trim(text.substr(pos, end - pos));
      pos = end;
    }
    pairs.emplace(key, value);  // the first of repeated keys counts
    ++pos;                      // the ";"
  }
  return pairs;
}

TADOConnection::~TADOConnection() { Close(); }

void TADOConnection::Close() noexcept {
  in_transaction_ = false;
  if (dbc_ == nullptr) return;
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = nullptr;
}

void TADOConnection::Open() {
  if (Connected()) return;
  Connect(OdbcAttributes());
  try {
    LimitStatementTime();
  } catch (const Exception& e) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
    throw EDatabaseError(e.what());
  }
}

std::string TADOConnection::OdbcAttributes() const {
  std::map<std::string, std::string> pairs = ParseConnectionString(connection_string_);
  CheckProvider(pairs);
  std::string attributes = pairs["extended properties"];
  // This connector ignores the login time-out attribute but honours its own
  // connect time-out. Its read and write time-outs end a statement whose
  // server has gone silent (a frozen host, a cut network), which the server's
  // own statement limit cannot; they are longer than that limit, so that a
  // statement the server holds still fails with the server's message.
  if (!attributes.empty() && attributes.back() != ';') attributes += ';';
  std::string silence = std::to_string(CommandTimeout() + kSilenceMargin);
  return attributes + "CONN_TIMEOUT=" + std::to_string(ConnectionTimeout()) +
         ";READ_TIMEOUT=" + silence + ";WRITE_TIMEOUT=" + silence +
         // Texts go both ways as UTF-8 (SQL_C_CHAR): the connection must speak it.
         ";CHARSET=utf8mb4";
}

void TADOConnection::Connect(const std::string& attributes) {
  SQLHDBC raw = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, OdbcEnvironment(), &raw))) {
    throw EDatabaseError("Cannot allocate an ODBC connection handle");
  }
  ScopedHandle dbc(raw, HandleFree{SQL_HANDLE_DBC});
  // Drivers that honour it stop waiting after the same time.
  SQLSetConnectAttrW(raw, SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout())), 0);
  std::u16string text = codec_.ToUtf16(attributes);
  SQLRETURN rc = SQLDriverConnectW(raw, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                                   static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
  // The text holds the password: wipe it before it is freed.
  std::fill(text.begin(), text.end(), u'\0');
  if (!SQL_SUCCEEDED(rc)) {
    throw EDatabaseError(ReadDiagnostic(SQL_HANDLE_DBC, raw).message);
  }
  dbc_ = dbc.release();
}

// The statement time-out attribute is not supported by every connector, so
// the session's own limit bounds every statement on the server as well:
// max_statement_time (seconds) on MariaDB, max_execution_time (ms) on MySQL.
void TADOConnection::LimitStatementTime() {
  SQLHSTMT raw = SQL_NULL_HSTMT;
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw), SQL_HANDLE_DBC, dbc_);
  ScopedHandle stmt(raw, HandleFree{SQL_HANDLE_STMT});
  std::string seconds = std::to_string(CommandTimeout());
  std::u16string maria = codec_.ToUtf16("SET SESSION max_statement_time = " + seconds);
  SQLRETURN rc = SQLExecDirectW(raw, reinterpret_cast<SQLWCHAR*>(maria.data()), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) return;
  std::u16string mysql = codec_.ToUtf16("SET SESSION max_execution_time = " + seconds + "000");
  CheckOdbc(SQLExecDirectW(raw, reinterpret_cast<SQLWCHAR*>(mysql.data()), SQL_NTS),
            SQL_HANDLE_STMT, raw);
}

void TADOConnection::SetAutoCommit(bool on) {
  SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  CheckOdbc(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
            SQL_HANDLE_DBC, dbc_);
}

void TADOConnection::BeginTrans() {
  if (!Connected()) throw EDatabaseError("Connection is not open");
  if (in_transaction_) return;
  SetAutoCommit(false);
  in_transaction_ = true;
}

void TADOConnection::CommitTrans() {
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  if (!SQL_SUCCEEDED(rc)) {
    OdbcDiagnostic diagnostic = ReadDiagnostic(SQL_HANDLE_DBC, dbc_);
    RollbackTrans();
    throw EOleException(diagnostic.message, diagnostic.sql_state);
  }
  SetAutoCommit(true);
  in_transaction_ = false;
}

void TADOConnection::RollbackTrans() noexcept {
  if (!Connected()) return;
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  in_transaction_ = false;
}

}  // namespace grade_migrate
