// The fixed-size columns of a result (numbers and date-times), each read
// through a buffer of its own: bound to the statement, so that SQLFetch
// fills it, or filled with SQLGetData where binding is not allowed.
#ifndef GRADE_MIGRATE_PLATFORM_COLUMN_BINDING_H_
#define GRADE_MIGRATE_PLATFORM_COLUMN_BINDING_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/field.h"

namespace grade_migrate {

// A column of a result: the kind it is read as, and its SQL type as the
// driver describes it.
struct ResultColumn {
  FieldKind kind;
  SQLSMALLINT sql_type;
};

// Which of columns to bind: those of fixed size. Texts are read with
// SQLGetData, in column order. A driver allows that after the last bound
// column only, unless it reports SQL_GD_ANY_COLUMN (getdata_any_column);
// without it, only the fixed-size columns before the first text are bound.
std::vector<bool> ColumnsToBind(const std::vector<ResultColumn>& columns, bool getdata_any_column);

// Binds the columns that ColumnsToBind gives, each as the C type of its kind:
// SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP, or SQL_C_TYPE_TIME for
// a TIME column. The destructor unbinds every column of the statement, which
// goes on to run other texts, and never throws. Throws EOleException when
// the driver refuses a binding, leaving nothing bound.
class ColumnBinding {
 public:
  ColumnBinding(SQLHSTMT stmt, const std::vector<ResultColumn>& columns, bool getdata_any_column);
  ~ColumnBinding();
  ColumnBinding(const ColumnBinding&) = delete;
  ColumnBinding& operator=(const ColumnBinding&) = delete;

  // The current row's value of fixed-size column (from 0), empty for NULL:
  // from its buffer when the column is bound, else read with SQLGetData,
  // which must then come in column order after the texts before it. A zero
  // date arrives as NULL; a TIME is a time of day on 1899-12-30. Throws
  // EOleException when the driver cannot read it.
  FieldValue Value(size_t column);

  // Whether a TIME column is bound: the driver warns at each fetch of a
  // time whose seconds have a fraction, which the time of day leaves out.
  bool BindsTime() const { return binds_time_; }

 private:
  // A buffer that holds any of the C types above.
  union Buffer {
    int64_t integer;
    double real;
    SQL_TIMESTAMP_STRUCT timestamp;
    SQL_TIME_STRUCT time;
  };
  struct Slot {
    SQLSMALLINT c_type = 0;
    bool bound = false;
    Buffer buffer{};
    SQLLEN indicator = 0;
  };

  SQLHSTMT stmt_;
  // One a column, never resized: the driver holds pointers into it.
  std::vector<Slot> slots_;
  bool binds_time_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_COLUMN_BINDING_H_
