// The kinds of value the JSON reader gives.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_TYPE_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_TYPE_H_

#include <cstdint>

namespace grade_migrate {

// One kind per value. jdtNone is no value (a member that is not there); a
// JSON null is a jdtObject that holds no object. Reading a text never gives
// jdtDateTime. The order is part of the contract of JsonDataTypeName.
enum TJsonDataType : uint8_t {
  jdtNone,
  jdtString,
  jdtInt,    // 32-bit signed
  jdtLong,   // 64-bit signed
  jdtULong,  // 64-bit unsigned
  jdtFloat,  // double
  jdtDateTime,
  jdtBool,
  jdtArray,
  jdtObject,
};

// The kind's name in failure messages: "null" for jdtNone, then "String",
// "Integer", "Long", "ULong", "Float", "DateTime", "Bool", "Array", "Object".
// Returns a static string. Never throws.
const char* JsonDataTypeName(TJsonDataType type) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_TYPE_H_
