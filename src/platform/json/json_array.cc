/*
 * Gives bounds-checked access to the stored elements; Types goes through Items, so a bad index
 * fails the same way in both.
 */
#include "platform/json/json_array.h"

#include <string>

#include "platform/exceptions.h"

namespace grade_migrate {

TJsonDataType TJsonArray::Types(int64_t index) const { return Items(index).Typ(); }

const TJsonDataValue& TJsonArray::Items(int64_t index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<size_t>(index)];
}

}  // namespace grade_migrate
