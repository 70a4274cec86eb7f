/*
 * Turns an ODBC handle's diagnostic records into text and failed calls into exceptions. Both
 * readers go through ReadRecord, which shortens each message with ProviderMessage. CheckOdbc must
 * directly follow the call it judges, because a later call on the same handle replaces the
 * records.
 */
#include "platform/odbc_check.h"

#include <sqlext.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/exceptions.h"
#include "platform/utf16.h"

namespace grade_migrate {
namespace {

// Diagnostic record number record of handle; nullopt when there is none.
std::optional<OdbcDiagnostic> ReadRecord(SQLSMALLINT handle_type, SQLHANDLE handle,
                                         SQLSMALLINT record) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native_error = 0;
  SQLSMALLINT length = 0;
  SQLWCHAR probe[1];
  // With a buffer length of 0 this call only asks for the message length, which excludes the
  // terminator; the second call fetches the text.
  SQLRETURN rc =
      SQLGetDiagRecW(handle_type, handle, record, state, &native_error, probe, 0, &length);
  if (!SQL_SUCCEEDED(rc)) return std::nullopt;
  // The extra element takes the terminator, which the resize below drops again.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SQLGetDiagRecW(handle_type, handle, record, state, &native_error,
                 reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                 &length);
  text.resize(static_cast<size_t>(length));
  Utf16Codec codec;
  std::string sql_state;
  for (SQLWCHAR c : state) {
    if (c != 0) sql_state.push_back(static_cast<char>(c));
  }
  return OdbcDiagnostic{sql_state, ProviderMessage(codec.ToUtf8(text), native_error)};
}

}  // namespace

std::string ProviderMessage(std::string description, long native_error) {
  while (!description.empty()) {
    // Unsigned, so that the bytes of a non-ASCII character do not compare as negative and get
    // stripped.
    unsigned char last = static_cast<unsigned char>(description.back());
    if (last > ' ' && last != '.' && last != 0x7F) break;
    description.pop_back();
  }
  if (!description.empty()) return description;
  char text[32];
  // The mask keeps eight digits where long has 64 bits: -1 prints as FFFFFFFF.
  std::snprintf(text, sizeof text, "OLE error %.8lX",
                static_cast<unsigned long>(native_error) & 0xFFFFFFFFul);
  return text;
}

OdbcDiagnostic ReadDiagnostic(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::optional<OdbcDiagnostic> first = ReadRecord(handle_type, handle, 1);
  return first ? *first : OdbcDiagnostic{"", ProviderMessage("", 0)};
}

std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<OdbcDiagnostic> records;
  // ODBC numbers records from 1, and the first missing one ends the list.
  for (SQLSMALLINT record = 1;; ++record) {
    std::optional<OdbcDiagnostic> next = ReadRecord(handle_type, handle, record);
    if (!next) return records;
    records.push_back(std::move(*next));
  }
}

void CheckOdbc(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle) {
  // SQL_NO_DATA passes silently, so a caller that cares must test rc itself.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  OdbcDiagnostic diagnostic = ReadDiagnostic(handle_type, handle);
  throw EOleException(diagnostic.message, diagnostic.sql_state);
}

}  // namespace grade_migrate
