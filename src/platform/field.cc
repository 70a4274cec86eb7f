/*
 * Reads the current row's value of one column as an integer, text or date-time. Each reading
 * fetches the value through Value(), which refuses when no row is attached, and then picks out the
 * alternative the variant holds. The integer and date-time readings choose by the column's kind,
 * so a column of the wrong kind is refused even when its value is NULL; the text readings go by
 * the value itself.
 */
#include "platform/field.h"

#include <cmath>
#include <cstdio>

#include "platform/date_time_parse.h"
#include "platform/exceptions.h"
#include "platform/float_text.h"
#include "platform/int_text.h"

namespace grade_migrate {
namespace {

// Prints the fields unchecked, so it can also show an impossible date in an error message. The
// fraction is left out.
std::string TimestampText(const Timestamp& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// A value that does not fit would be stored wrapped, and a wrapped idx would
// never be excluded again: refuse it instead.
[[noreturn]] void OutOfRange(const std::string& text, const std::string& name) {
  throw EConvertError("Value " + text + " of field '" + name +
                      "' is outside the 32-bit integer range");
}

}  // namespace

const FieldValue& TField::Value() const {
  // A null pointer means there is no row; SQL NULL is a value that is present and holds monostate.
  if (value_ == nullptr) throw EDatabaseError("Field '" + name_ + "' has no current row");
  return *value_;
}

void TField::CannotAccess(const char* type) const {
  throw EDatabaseError("Cannot access field '" + name_ + "' as type " + type);
}

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

int32_t TField::AsInteger() const {
  const FieldValue& value = Value();
  switch (kind_) {
    case FieldKind::kInteger:
      if (const auto* i = std::get_if<int64_t>(&value)) {
        if (*i < INT32_MIN || *i > INT32_MAX) OutOfRange(std::to_string(*i), name_);
        return static_cast<int32_t>(*i);
      }
      return 0;
    case FieldKind::kFloat:
      if (const auto* d = std::get_if<double>(&value)) {
        // The default rounding mode rounds a half to the even neighbour.
        double rounded = std::nearbyint(*d);
        // The test is negated so that NaN, for which both comparisons are false, is refused as
        // well. Rounding comes first: 2147483647.4 fits, while 2147483647.5 rounds up and is
        // refused.
        if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) OutOfRange(FloatToStr(*d), name_);
        return static_cast<int32_t>(rounded);
      }
      return 0;
    case FieldKind::kText: {
      const auto* s = std::get_if<TextRef>(&value);
      // NULL becomes an empty text, which then fails the conversion, unlike a NULL number, which
      // reads as 0.
      std::string text = s ? std::string(s->text) : std::string();
      int32_t result = 0;
      if (!TryStrToInt(text, result))
        throw EConvertError("'" + text + "' is not a valid integer value");
      return result;
    }
    case FieldKind::kDateTime:
      break;
  }
  CannotAccess("Integer");
}

int64_t TField::AsLargeInt() const {
  // Other kinds take AsInteger's path with its rounding, 32-bit limit and errors.
  if (kind_ != FieldKind::kInteger) return AsInteger();
  const auto* i = std::get_if<int64_t>(&Value());
  return i ? *i : 0;
}

std::string TField::AsString() const {
  const FieldValue& value = Value();
  if (const auto* s = std::get_if<TextRef>(&value)) return std::string(s->text);
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return FloatToStr(*d);
  if (const auto* t = std::get_if<Timestamp>(&value)) return TimestampText(*t);
  return "";
}

std::string_view TField::AsStringView() const {
  if (const auto* s = std::get_if<TextRef>(&Value())) return s->text;
  // The text has to outlive this call, so it is kept in the field. The next converted reading
  // overwrites it and ends the earlier view.
  converted_ = AsString();
  return converted_;
}

TDateTime TField::AsDateTime(const FormatSettings& settings) const {
  const FieldValue& value = Value();
  switch (kind_) {
    case FieldKind::kDateTime: {
      const auto* t = std::get_if<Timestamp>(&value);
      if (t == nullptr) return TDateTime();
      // The driver's fields are first checked here. Nanoseconds are cut to microseconds, not
      // rounded: 999999999 gives 999999, so the second never carries over.
      std::optional<TDateTime> result =
          TDateTime::TryEncode(t->year, t->month, t->day, t->hour, t->minute, t->second,
                               static_cast<int32_t>(t->fraction / 1000));
      if (!result) throw EConvertError("'" + TimestampText(*t) + "' is not a valid date and time");
      return *result;
    }
    case FieldKind::kText: {
      const auto* s = std::get_if<TextRef>(&value);
      std::string text = s ? std::string(s->text) : std::string();
      TDateTime result;
      if (!TryStrToDateTime(text, settings, result)) {
        throw EConvertError("'" + text + "' is not a valid date and time");
      }
      return result;
    }
    case FieldKind::kInteger:
    case FieldKind::kFloat:
      break;
  }
  // CannotAccess does not return, so leaving the switch needs no result.
  CannotAccess("DateTime");
}

}  // namespace grade_migrate
