/*
 * Sorts a column's type name into a family and works out which whole numbers an integer or decimal
 * type holds. WholeNumbers asks FamilyOf first, then takes the size from data_type, or from
 * precision and scale, and the sign from column_type. Both depend on their arguments alone.
 */
#include "db/check/column_type.h"

#include <string_view>

namespace grade_migrate {
namespace {

// data_type is just "int", so the sign has to be sought in the full type. Ask this of number types
// only: in an enum the word could be a listed value.
bool IsUnsigned(const ColumnType& type) {
  return type.column_type.find("unsigned") != std::string::npos;
}

}  // namespace

TypeFamily FamilyOf(const std::string& data_type) {
  struct Entry {
    std::string_view name;
    TypeFamily family;
  };
  static constexpr Entry kFamilies[] = {
      {"tinyint", TypeFamily::kInteger},   {"smallint", TypeFamily::kInteger},
      {"mediumint", TypeFamily::kInteger}, {"int", TypeFamily::kInteger},
      {"integer", TypeFamily::kInteger},   {"bigint", TypeFamily::kInteger},
      {"decimal", TypeFamily::kDecimal},   {"numeric", TypeFamily::kDecimal},
      {"float", TypeFamily::kFloat},       {"double", TypeFamily::kFloat},
      {"real", TypeFamily::kFloat},        {"char", TypeFamily::kText},
      {"varchar", TypeFamily::kText},      {"tinytext", TypeFamily::kText},
      {"text", TypeFamily::kText},         {"mediumtext", TypeFamily::kText},
      {"longtext", TypeFamily::kText},     {"json", TypeFamily::kText},
      {"enum", TypeFamily::kText},         {"set", TypeFamily::kText},
      {"binary", TypeFamily::kBinary},     {"varbinary", TypeFamily::kBinary},
      {"tinyblob", TypeFamily::kBinary},   {"blob", TypeFamily::kBinary},
      {"mediumblob", TypeFamily::kBinary}, {"longblob", TypeFamily::kBinary},
      {"datetime", TypeFamily::kDateTime}, {"timestamp", TypeFamily::kDateTime},
      {"date", TypeFamily::kDate},         {"time", TypeFamily::kTime},
  };
  // The match is exact, so a name in upper case would end as kOther.
  for (const Entry& entry : kFamilies) {
    if (entry.name == data_type) return entry.family;
  }
  return TypeFamily::kOther;
}

std::optional<NumberRange> WholeNumbers(const ColumnType& type) {
  const TypeFamily family = FamilyOf(type.data_type);
  if (family == TypeFamily::kDecimal) {
    // The digits before the point set the range: decimal(5,2) has 3 and holds -999 to 999, or 0 to
    // 999 when unsigned. Without precision and scale, MySQL's defaults of 10 and 0 apply.
    const int64_t digits = type.precision.value_or(10) - type.scale.value_or(0);
    int64_t high = INT64_MAX;
    // The loop runs for at most 17 digits and cannot overflow; from 18 on, high stays at
    // INT64_MAX.
    if (digits < 18) {
      high = 1;
      for (int64_t i = 0; i < digits; ++i) high *= 10;
      high -= 1;
    }
    return NumberRange{IsUnsigned(type) ? 0 : -high, high};
  }
  if (family != TypeFamily::kInteger) return std::nullopt;
  // Stands for int and integer; another name added to the integer family gets 32 bits unless it
  // has a line below.
  int bits = 32;
  if (type.data_type == "tinyint") bits = 8;
  if (type.data_type == "smallint") bits = 16;
  if (type.data_type == "mediumint") bits = 24;
  if (type.data_type == "bigint") bits = 64;
  // 64 bits are handled apart, here and below, because shifting an int64_t by 64 is undefined.
  if (IsUnsigned(type)) return NumberRange{0, bits == 64 ? INT64_MAX : (int64_t{1} << bits) - 1};
  if (bits == 64) return NumberRange{INT64_MIN, INT64_MAX};
  return NumberRange{-(int64_t{1} << (bits - 1)), (int64_t{1} << (bits - 1)) - 1};
}

}  // namespace grade_migrate
