/*
 * Keeps a scalar as text beside its kind and converts it only when Value is called, while an array
 * is held as an owned object. Both accessors check the kind first and throw on a mismatch.
 */
#include "platform/json/json_data_value.h"

#include <stdexcept>

#include "platform/exceptions.h"
#include "platform/float_text.h"
#include "platform/json/json_array.h"
#include "platform/json/json_number.h"

namespace grade_migrate {

TJsonDataValue::TJsonDataValue(TJsonDataType type, std::string text)
    : type_(type), text_(std::move(text)) {}

TJsonDataValue::TJsonDataValue(std::unique_ptr<TJsonArray> array)
    : type_(jdtArray), array_(std::move(array)) {}

// Defaulted here because deleting array_ needs the complete TJsonArray, which the header only
// declares.
TJsonDataValue::TJsonDataValue(TJsonDataValue&&) noexcept = default;
TJsonDataValue& TJsonDataValue::operator=(TJsonDataValue&&) noexcept = default;
TJsonDataValue::~TJsonDataValue() = default;

std::string TJsonDataValue::Value() const {
  switch (type_) {
    case jdtString:
    case jdtBool:
      return text_;
    case jdtInt:
    case jdtLong:
    case jdtULong:
      // The lexer reads "-0" as an integer, but an integer zero carries no sign.
      return text_ == "-0" ? "0" : text_;
    case jdtFloat:
      return FloatToStr(JsonNumberToDouble(text_));
    default:
      throw EJsonCastException(std::string("Cannot cast ") + JsonDataTypeName(type_) +
                               " into String");
  }
}

const TJsonArray& TJsonDataValue::ArrayValue() const {
  if (type_ != jdtArray) {
    throw EJsonCastException(std::string("Cannot cast ") + JsonDataTypeName(type_) + " into Array");
  }
  // An array kept by kind only has jdtArray but a null array_.
  if (!array_) throw std::logic_error("JSON array outside the document's selection");
  return *array_;
}

}  // namespace grade_migrate
