/*
 * Turns what the copy does with a column, and the column's type, into one line with a severity.
 * JudgeColumn picks a judge by the column's use; the judge switches on the type's family and
 * returns at the first rule that applies, so a line names one concern even where two exist. A
 * family without a rule leaves the switch and ends in Unserved. JudgeUnwrittenColumn covers the
 * columns that the copy leaves to the server. The functions keep no state and ask the database
 * nothing.
 */
#include "db/check/column_requirements.h"

#include <algorithm>
#include <cstdint>

namespace grade_migrate {
namespace {

// Held as int64_t so that they compare with a NumberRange without narrowing it.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

// The characters of the longest decimal text of a value from low to high.
int64_t DecimalWidth(int64_t low, int64_t high) {
  // Measuring the two ends is enough, since a number's text grows with its distance from zero. The
  // sign counts: -2147483648 has 11 characters and 2147483647 has 10, so the width is 11.
  return static_cast<int64_t>(std::max(std::to_string(low).size(), std::to_string(high).size()));
}

CheckLine Line(CheckSeverity severity, const CopyColumn& column, const ColumnType& type,
               const std::string& verdict) {
  return {severity, "column " + std::string(column.table) + "." + std::string(column.name) + " (" +
                        type.column_type + "): " + verdict};
}

// The line for a family that no rule of the use serves: a warning when the
// copy does not know the type at all, else refusal as an error.
CheckLine Unserved(const CopyColumn& column, const ColumnType& type, const std::string& what,
                   const std::string& refusal) {
  // Only one of the two texts is used: what for an unknown type, refusal for a known one. A
  // datetime read as an integer is thus an error, while a type that FamilyOf does not list is only
  // a warning.
  if (FamilyOf(type.data_type) == TypeFamily::kOther) {
    return Line(CheckSeverity::kWarning, column, type,
                what + "; the copy does not know this type: its rows may fail");
  }
  return Line(CheckSeverity::kError, column, type, refusal);
}

CheckLine JudgeReadInteger(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "read as an integer: " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case TypeFamily::kInteger: {
      // WholeNumbers has a value for the integer family, so the dereference holds. An int matches
      // the 32-bit limits exactly and is ok; an int unsigned reaches 4294967295 and gets the
      // warning, though its rows may well hold smaller values.
      const NumberRange range = *WholeNumbers(type);
      if (range.low >= kInt32Min && range.high <= kInt32Max) {
        return Line(CheckSeverity::kOk, column, type, what);
      }
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a value beyond -2147483648 to 2147483647 fails its row");
    }
    case TypeFamily::kDecimal:
    case TypeFamily::kFloat:
      return Line(CheckSeverity::kOk, column, type, what + ", rounded to a whole number");
    // The type alone cannot tell whether the texts are numbers, so this is a warning and not an
    // error.
    case TypeFamily::kText:
    case TypeFamily::kBinary:
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a text that is no whole number fails its row");
    default:
      break;
  }
  return Unserved(column, type, what,
                  "cannot be read as an integer, which " + std::string(column.value) + " must be");
}

CheckLine JudgeReadDateTime(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "read as a date and time: " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case TypeFamily::kDateTime:
    case TypeFamily::kDate:
    case TypeFamily::kTime:
      return Line(CheckSeverity::kOk, column, type, what);
    case TypeFamily::kText:
    case TypeFamily::kBinary:
      return Line(CheckSeverity::kWarning, column, type,
                  what + ", from text in the locale's formats; a text that is none fails its row");
    // Integer, decimal and float columns come here and are refused as errors by Unserved.
    default:
      break;
  }
  return Unserved(
      column, type, what,
      "cannot be read as a date and time, which " + std::string(column.value) + " must be");
}

CheckLine JudgeWriteText(const CopyColumn& column, const ColumnType& type,
                         const ColumnType* source) {
  std::string what = "takes " + std::string(column.value);
  if (!column.source.empty()) what += " from player_grade." + std::string(column.source);
  switch (FamilyOf(type.data_type)) {
    case TypeFamily::kText:
      // These two belong to the text family but take only listed values, so they must be caught
      // before the length and charset rules, which would say nothing of that.
      if (type.data_type == "enum" || type.data_type == "set") {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a value not among those listed is refused");
      }
      // Compared only when both lengths are known; equal lengths pass. A varchar(64) source into a
      // varchar(32) gives "shorter than its 64 characters".
      if (source != nullptr && source->char_length && type.char_length &&
          *type.char_length < *source->char_length) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; shorter than its " + std::to_string(*source->char_length) +
                        " characters: a longer value is refused");
      }
      // utf8mb4 holds any character, and a source of the same charset cannot bring one that the
      // target lacks. A latin1 target is therefore ok for a latin1 source, but gets the warning
      // for a utf8mb4 source or for a text without a known source, such as the nickname.
      if (!type.charset.empty() && type.charset != "utf8mb4" &&
          (source == nullptr || source->charset != type.charset)) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a character that " + type.charset + " lacks is refused");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    case TypeFamily::kBinary:
      return Line(CheckSeverity::kOk, column, type, what + ", as bytes");
    case TypeFamily::kInteger:
    case TypeFamily::kDecimal:
    case TypeFamily::kFloat:
      // A text fits a number column only when it was read from one. An int plgr_roomtype into an
      // int room_type is ok; the nickname has no source column, so an int nick_name falls through
      // to the refusal.
      if (source != nullptr) {
        const TypeFamily from = FamilyOf(source->data_type);
        if (from == TypeFamily::kInteger || from == TypeFamily::kDecimal ||
            from == TypeFamily::kFloat) {
          return Line(CheckSeverity::kOk, column, type, what + ", a number");
        }
      }
      break;
    default:
      break;
  }
  return Unserved(column, type, what, "cannot take " + std::string(column.value) + ", a text");
}

CheckLine JudgeWriteInteger(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "takes " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case TypeFamily::kInteger:
    case TypeFamily::kDecimal: {
      const NumberRange range = *WholeNumbers(type);
      // The column must hold the whole range that the copy may write. is_done, 0 to 1, fits a
      // tinyint; player_id does not fit a smallint, and the line then says "it holds -32768 to
      // 32767". An int unsigned is wide enough at the top for owner_id, but fails at the negative
      // end.
      if (range.low <= column.low && range.high >= column.high) {
        return Line(CheckSeverity::kOk, column, type, what);
      }
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; it holds " + std::to_string(range.low) + " to " +
                      std::to_string(range.high) + ": a value beyond is refused");
    }
    case TypeFamily::kFloat:
      // A float is exact for whole numbers up to 2^24, 16777216; 16777217 is already rounded. A
      // double has 53 bits and so holds any 32-bit value. Negating low cannot overflow, as the
      // lowest one written is -2147483648 in an int64_t.
      if (type.data_type == "float" && std::max(-column.low, column.high) > (int64_t{1} << 24)) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a float keeps 24 bits: larger values are stored rounded");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    case TypeFamily::kText:
    case TypeFamily::kBinary: {
      // The width is that of the longest value in the range: 11 for player_id, 10 for out_id, 1
      // for is_done. A type without a char_length skips the comparison.
      const int64_t width = DecimalWidth(column.low, column.high);
      if (type.char_length && *type.char_length < width) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; shorter than the " + std::to_string(width) +
                        " characters of the longest: a longer value is refused");
      }
      return Line(CheckSeverity::kOk, column, type, what + ", as text");
    }
    default:
      break;
  }
  return Unserved(column, type, what, "cannot take " + std::string(column.value) + ", an integer");
}

// The copy writes "yyyy-mm-dd hh:nn:ss" with the locale's time separator.
constexpr int64_t kDateTimeTextLength = 19;

CheckLine JudgeWriteDateTime(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "takes " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case TypeFamily::kDateTime:
      // A timestamp shares its family with datetime, so its narrower range has to be tested before
      // the plain ok.
      if (type.data_type == "timestamp") {
        return Line(CheckSeverity::kWarning, column, type,
                    what +
                        "; a timestamp holds 1970 to 2038: another date is refused, the "
                        "1899-12-30 written for an empty source value included");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    // The row is still stored, only with less in it, hence a warning.
    case TypeFamily::kDate:
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a date column drops the time of day");
    case TypeFamily::kText:
    case TypeFamily::kBinary:
      // An error, where a short column for an integer is a warning: each date text has the full 19
      // characters, so a varchar(16) could take none of them, while a short integer text may still
      // fit.
      if (type.char_length && *type.char_length < kDateTimeTextLength) {
        return Line(CheckSeverity::kError, column, type,
                    "cannot take " + std::string(column.value) +
                        ": shorter than the 19 characters of yyyy-mm-dd hh:nn:ss");
      }
      return Line(CheckSeverity::kOk, column, type, what + ", as the text yyyy-mm-dd hh:nn:ss");
    default:
      break;
  }
  return Unserved(column, type, what,
                  "cannot take " + std::string(column.value) + ", a date and time");
}

}  // namespace

CheckLine JudgeColumn(const CopyColumn& column, const ColumnType& type, const ColumnType* source) {
  // Tested before the type, because a generated column refuses a value even when its type would
  // suit. One that the copy only reads goes on to the usual rules.
  if (Writes(column) && type.generated) {
    return Line(
        CheckSeverity::kError, column, type,
        "a generated column, which the copy cannot write " + std::string(column.value) + " into");
  }
  // Without a default label, a compiler can warn when a new ColumnUse has no case here.
  // kWriteDateTime leaves the switch so that the function ends in a return.
  switch (column.use) {
    case ColumnUse::kReadInteger:
      return JudgeReadInteger(column, type);
    case ColumnUse::kReadText:
      return Line(CheckSeverity::kOk, column, type, "read as text: " + std::string(column.value));
    case ColumnUse::kReadDateTime:
      return JudgeReadDateTime(column, type);
    // No value is read, so no type can be unfit.
    case ColumnUse::kSelected:
      return Line(CheckSeverity::kOk, column, type, std::string(column.value));
    case ColumnUse::kWriteText:
      return JudgeWriteText(column, type, source);
    case ColumnUse::kWriteInteger:
      return JudgeWriteInteger(column, type);
    case ColumnUse::kWriteDateTime:
      break;
  }
  return JudgeWriteDateTime(column, type);
}

std::optional<CheckLine> JudgeUnwrittenColumn(std::string_view name, const ColumnType& type) {
  // Any one of these is enough for the server to fill the column itself: with NULL, its default,
  // the next number or the computed value.
  if (type.nullable || type.has_default || type.auto_increment || type.generated) {
    return std::nullopt;
  }
  return CheckLine{CheckSeverity::kError,
                   "column ct_grade_core." + std::string(name) + " (" + type.column_type +
                       "): NOT NULL without a default, and the copy writes no value there: "
                       "every insert is refused"};
}

}  // namespace grade_migrate
