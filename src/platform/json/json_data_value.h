// One value of a read JSON document: an array element or a member's value.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_H_

#include <memory>
#include <string>

#include "platform/json/json_data_type.h"

namespace grade_migrate {

class TJsonArray;

class TJsonDataValue {
 public:
  // A value of kind type with text: the decoded characters of a string, the
  // token of a number, "true" or "false"; empty for arrays and objects that
  // are kept by kind only, and for null.
  TJsonDataValue(TJsonDataType type, std::string text);
  // A stored array, owned by the value.
  explicit TJsonDataValue(std::unique_ptr<TJsonArray> array);
  TJsonDataValue(TJsonDataValue&&) noexcept;
  TJsonDataValue& operator=(TJsonDataValue&&) noexcept;
  ~TJsonDataValue();

  // The value's kind. Never throws.
  TJsonDataType Typ() const noexcept { return type_; }

  // The element text: a string's characters, an integer in decimal, a float
  // in the float text form, "true" or "false". Throws EJsonCastException
  // "Cannot cast Object into String" for objects and null, "Cannot cast Array
  // into String" for arrays.
  std::string Value() const;

  // The stored array, owned by this value. Throws EJsonCastException "Cannot
  // cast %s into Array" for another kind, and std::logic_error for an array
  // that the document's selection did not store.
  const TJsonArray& ArrayValue() const;

 private:
  TJsonDataType type_;
  std::string text_;
  std::unique_ptr<TJsonArray> array_;  // set only for a stored array
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_DATA_VALUE_H_
