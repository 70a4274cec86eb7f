// A statement's parameter sets laid out as an ODBC parameter array reads
// them, made apart from the statement that runs with them.
#ifndef GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_
#define GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace grade_migrate {

// The values of a number of parameter sets, one column-wise buffer for each
// "?" marker, added in marker order: a text column holds each set's text
// (UTF-8) in a slot as wide as the longest, an integer column each set's
// 32-bit integer. Laid out once, it may be bound (TADOQuery::ExecSQLArray)
// on another thread than the one that made it; the driver reads it while
// the statement executes.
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

  // sets parameter sets, with no markers yet.
  explicit ParameterArray(size_t sets = 0) : sets_(sets) {}

  // Adds the next marker: text_of(set) is set's value, a std::string_view.
  template <typename TextOf>
  void AddTexts(TextOf text_of) {
    Column& column = columns_.emplace_back();
    column.text = true;
    for (size_t set = 0; set < sets_; ++set)
      column.width = std::max(column.width, text_of(set).size());
    column.texts.assign(sets_ * column.width, '\0');
    column.lengths.resize(sets_);
    for (size_t set = 0; set < sets_; ++set) {
      const std::string_view text = text_of(set);
      text.copy(column.texts.data() + set * column.width, text.size());
      column.lengths[set] = static_cast<int64_t>(text.size());
    }
  }

  // Adds the next marker: integer_of(set) is set's value.
  template <typename IntegerOf>
  void AddIntegers(IntegerOf integer_of) {
    Column& column = columns_.emplace_back();
    column.integers.resize(sets_);
    column.lengths.assign(sets_, 0);
    for (size_t set = 0; set < sets_; ++set) column.integers[set] = integer_of(set);
  }

  size_t sets() const { return sets_; }
  const std::vector<Column>& columns() const { return columns_; }

 private:
  size_t sets_;
  std::vector<Column> columns_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_PARAMETER_ARRAY_H_
