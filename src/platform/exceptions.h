// The failure kinds of the program. Every failure that reaches the console is
// one of these; the driver prints ClassName(), ": " and what() on its failure
// line.
#ifndef GRADE_MIGRATE_PLATFORM_EXCEPTIONS_H_
#define GRADE_MIGRATE_PLATFORM_EXCEPTIONS_H_

#include <cstdint>
#include <stdexcept>
#include <string>

namespace grade_migrate {

// Base of every failure kind the program reports by name.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The name printed in front of the message on a failure line.
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A text that cannot be converted to the value asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A connection that cannot be opened, a statement run without one, or a
// column that cannot be read.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// An error the database driver or server reported while a statement ran.
// sql_state() is the ODBC SQLSTATE ("HY000" and so on), empty when unknown.
class EOleException : public Exception {
 public:
  EOleException(const std::string& message, std::string sql_state)
      : Exception(message), sql_state_(std::move(sql_state)) {}
  const char* ClassName() const noexcept override { return "EOleException"; }
  const std::string& sql_state() const noexcept { return sql_state_; }

 private:
  std::string sql_state_;
};

// A console write that failed; error_code() is the errno value.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int error_code)
      : Exception("I/O error " + std::to_string(error_code)), error_code_(error_code) {}
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int error_code() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// A setting (an environment variable) that is missing or not valid.
class ESettingsError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ESettingsError"; }
};

// An index outside an array.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStringListError"; }
};

// A cast to a class that the object is not of.
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EInvalidCast"; }
};

// Base of the JSON reader's failures.
class EJsonException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EJsonException"; }
};

// Malformed JSON text. The message already ends with " (line, column)".
class EJsonParserException : public EJsonException {
 public:
  EJsonParserException(const std::string& message, int32_t line_num, int32_t column,
                       int32_t position)
      : EJsonException(message + " (" + std::to_string(line_num) + ", " + std::to_string(column) +
                       ")"),
        line_num_(line_num),
        column_(column),
        position_(position) {}
  const char* ClassName() const noexcept override { return "EJsonParserException"; }
  int32_t line_num() const noexcept { return line_num_; }
  int32_t column() const noexcept { return column_; }
  int32_t position() const noexcept { return position_; }

 private:
  int32_t line_num_;
  int32_t column_;
  int32_t position_;
};

// A JSON value asked for in a form that its kind cannot give.
class EJsonCastException : public EJsonException {
 public:
  using EJsonException::EJsonException;
  const char* ClassName() const noexcept override { return "EJsonCastException"; }
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_EXCEPTIONS_H_
