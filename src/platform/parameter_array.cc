/*
 * Turns a flat list of values, one parameter set after another, into a buffer for each marker. The
 * constructor takes a marker's type from the first set, and the column builders then pick each
 * set's value by index: with three columns, column 1 of set 2 is value 7.
 */
#include "platform/parameter_array.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace grade_migrate {
namespace {

ParameterArray::Column TextColumn(const std::vector<TParameter>& values, size_t sets,
                                  size_t columns, size_t column) {
  auto text_of = [&](size_t set) -> const std::string& {
    return std::get<std::string>(values[set * columns + column]);
  };
  ParameterArray::Column out;
  out.text = true;
  // The width starts at 1, so a column of empty texts still has slots.
  for (size_t set = 0; set < sets; ++set) out.width = std::max(out.width, text_of(set).size());
  out.texts.assign(sets * out.width, '\0');
  out.lengths.resize(sets);
  for (size_t set = 0; set < sets; ++set) {
    const std::string& text = text_of(set);
    // "ab" and "abcd" share width 4 and start at bytes 0 and 4; lengths tells the text from the
    // zero padding.
    text.copy(out.texts.data() + set * out.width, text.size());
    out.lengths[set] = static_cast<int64_t>(text.size());
  }
  return out;
}

ParameterArray::Column IntegerColumn(const std::vector<TParameter>& values, size_t sets,
                                     size_t columns, size_t column) {
  ParameterArray::Column out;
  out.integers.resize(sets);
  out.lengths.assign(sets, 0);
  for (size_t set = 0; set < sets; ++set) {
    // Throws std::bad_variant_access when a later set's type differs from the first set's.
    out.integers[set] = std::get<int32_t>(values[set * columns + column]);
  }
  return out;
}

}  // namespace

ParameterArray::ParameterArray(const std::vector<TParameter>& values, size_t sets) : sets_(sets) {
  const size_t columns = sets == 0 ? 0 : values.size() / sets;
  // Seven values in two sets give 3 * 2 = 6 and are refused, as are any values with zero sets.
  if (columns * sets != values.size()) {
    throw std::logic_error("parameter count is not a multiple of the set count");
  }
  columns_.reserve(columns);
  for (size_t column = 0; column < columns; ++column) {
    columns_.push_back(std::holds_alternative<std::string>(values[column])
                           ? TextColumn(values, sets, columns, column)
                           : IntegerColumn(values, sets, columns, column));
  }
}

}  // namespace grade_migrate
