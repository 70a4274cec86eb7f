// A read JSON array: its elements as far as the document's selection stored them.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_ARRAY_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_ARRAY_H_

#include <cstdint>
#include <vector>

#include "platform/json/json_base_object.h"
#include "platform/json/json_data_type.h"
#include "platform/json/json_data_value.h"

namespace grade_migrate {

class TJsonArray final : public TJsonBaseObject {
 public:
  TJsonArray() = default;

  // The number of elements. Never throws.
  int64_t Count() const noexcept { return static_cast<int64_t>(items_.size()); }

  // The kind of the element at index. Throws EStringListError "List index out
  // of bounds (%d)" for an index outside 0 to Count() - 1.
  TJsonDataType Types(int64_t index) const;

  // The element at index, owned by this array. Throws EStringListError as
  // Types does.
  const TJsonDataValue& Items(int64_t index) const;

 private:
  friend class JsonParser;  // fills items_ while reading

  std::vector<TJsonDataValue> items_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_ARRAY_H_
