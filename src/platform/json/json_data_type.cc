/*
 * Names a kind by using its enum value as the index into kNames, so both must keep the same order.
 */
#include "platform/json/json_data_type.h"

namespace grade_migrate {

const char* JsonDataTypeName(TJsonDataType type) noexcept {
  static constexpr const char* kNames[] = {"null",  "String",   "Integer", "Long",  "ULong",
                                           "Float", "DateTime", "Bool",    "Array", "Object"};
  return kNames[type];
}

}  // namespace grade_migrate
