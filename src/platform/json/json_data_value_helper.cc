/*
 * Turns a null value_ into a cast exception; otherwise the value makes its own checks.
 */
#include "platform/json/json_data_value_helper.h"

#include "platform/exceptions.h"

namespace grade_migrate {

const TJsonArray& TJsonDataValueHelper::ArrayValue() const {
  if (value_ == nullptr) throw EJsonCastException("Cannot cast null into Array");
  return value_->ArrayValue();
}

}  // namespace grade_migrate
