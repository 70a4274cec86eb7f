// The result of looking up a member of a read JSON object.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_HELPER_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_HELPER_H_

#include "platform/json/json_array.h"
#include "platform/json/json_data_type.h"
#include "platform/json/json_data_value.h"

namespace grade_migrate {

// Refers to a member's value, or to none; valid while its object lives.
class TJsonDataValueHelper {
 public:
  // value is not owned; nullptr stands for a member that is not there.
  explicit TJsonDataValueHelper(const TJsonDataValue* value) noexcept : value_(value) {}

  // The value's kind; jdtNone for a missing member. Never throws.
  TJsonDataType Typ() const noexcept { return value_ ? value_->Typ() : jdtNone; }

  // The member's array, owned by its object. Throws as
  // TJsonDataValue::ArrayValue, and EJsonCastException "Cannot cast null into
  // Array" for a missing member.
  const TJsonArray& ArrayValue() const;

 private:
  const TJsonDataValue* value_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_HELPER_H_
