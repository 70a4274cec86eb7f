// A statement's parameter sets laid out as an ODBC parameter array reads
// them, made apart from the statement that runs with them.
#ifndef GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_
#define GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado_query.h"

namespace grade_migrate {

// The values of sets parameter sets, one column-wise buffer for each "?"
// marker: a text column holds each set's text in a slot as wide as the
// longest, an integer column each set's 32-bit integer. Laid out once, it may
// be bound (TADOQuery::ExecSQLArray) on another thread than the one that
// made it; the driver reads it while the statement executes.
class ParameterArray {
 public:
  // One marker's values; lengths[set] is the byte length of a text.
  struct Column {
    bool text = false;
    size_t width = 1;
    std::string texts;
    std::vector<int32_t> integers;
    std::vector<int64_t> lengths;
  };

  // No sets.
  ParameterArray() = default;
  // values holds the sets one after another, every set of the same types.
  // Throws std::logic_error when values do not split into sets.
  ParameterArray(const std::vector<TParameter>& values, size_t sets);

  size_t sets() const { return sets_; }
  const std::vector<Column>& columns() const { return columns_; }

 private:
  size_t sets_ = 0;
  std::vector<Column> columns_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_
