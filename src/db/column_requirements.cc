/*
 * Lists the columns the copy reads, selects or writes, and judges each against the type the schema
 * gives it. JudgeColumn picks a judge by the column's use; the judge sorts the type into a family,
 * compares range, length or character set where the family calls for it, and returns a single line
 * with the first problem it meets, or ok. An error means the type is taken to rule the use out, a
 * warning that the outcome depends on the value or that part of it is lost. JudgeUnwrittenColumn
 * covers the columns that the copy leaves out. Nothing here queries the server or keeps state
 * between calls.
 */
#include "db/column_requirements.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace grade_migrate {
namespace {

// Held in 64 bits so that they compare directly with the ranges of wider columns, and so that the
// lower one can be negated without overflow.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

// The text after the use is worded to be put into a verdict. The source column after it lets a
// written text be compared with where it comes from, and the last two numbers are the lowest and
// highest value the copy writes. The array's size must follow the entries: a larger one would
// compile and leave blank entries at the end.
constexpr std::array<CopyColumn, 28> kCopyColumns = {{
    {"player_grade", "idx", ColumnUse::kReadInteger, "the row's idx"},
    {"player_grade", "plgr_agentid", ColumnUse::kReadText, "the agent"},
    {"player_grade", "plgr_playerid", ColumnUse::kSelected, "selected, its value unused"},
    {"player_grade", "plgr_gameid", ColumnUse::kReadText, "the game"},
    {"player_grade", "plgr_roomcode", ColumnUse::kReadText, "the room code"},
    {"player_grade", "plgr_ownerid", ColumnUse::kReadInteger, "the owner"},
    {"player_grade", "plgr_roomtype", ColumnUse::kReadText, "the room type"},
    {"player_grade", "plgr_createtime", ColumnUse::kReadDateTime, "the creation time"},
    {"player_grade", "plgr_makewartime", ColumnUse::kReadDateTime, "the makewar time"},
    {"player_grade", "plgr_overtime", ColumnUse::kReadDateTime, "the end time"},
    {"player_grade", "plgr_gameinfo1", ColumnUse::kReadText,
     "the game information, decoded for the player"},
    {"ct_grade_core", "id", ColumnUse::kSelected, "orders the copies of a row"},
    {"ct_grade_core", "agent_id", ColumnUse::kWriteText, "the agent", "plgr_agentid"},
    {"ct_grade_core", "game_id", ColumnUse::kWriteText, "the game", "plgr_gameid"},
    {"ct_grade_core", "player_id", ColumnUse::kWriteInteger, "the player's id", "", kInt32Min,
     kInt32Max},
    {"ct_grade_core", "nick_name", ColumnUse::kWriteText, "the player's nickname"},
    {"ct_grade_core", "player_core", ColumnUse::kWriteInteger, "the player's score", "", kInt32Min,
     kInt32Max},
    {"ct_grade_core", "room_code", ColumnUse::kWriteText, "the room code", "plgr_roomcode"},
    {"ct_grade_core", "room_type", ColumnUse::kWriteText, "the room type", "plgr_roomtype"},
    {"ct_grade_core", "room_card", ColumnUse::kWriteInteger, "0", "", 0, 0},
    {"ct_grade_core", "owner_id", ColumnUse::kWriteInteger, "the owner", "", kInt32Min, kInt32Max},
    {"ct_grade_core", "owner_card", ColumnUse::kWriteInteger, "0", "", 0, 0},
    {"ct_grade_core", "create_time", ColumnUse::kWriteDateTime, "the creation time"},
    {"ct_grade_core", "makewar_time", ColumnUse::kWriteDateTime, "the makewar time"},
    {"ct_grade_core", "over_time", ColumnUse::kWriteDateTime, "the end time"},
    {"ct_grade_core", "is_done", ColumnUse::kWriteInteger, "1 when the player was found, else 0",
     "", 0, 1},
    {"ct_grade_core", "out_id", ColumnUse::kWriteInteger, "the source row's idx", "", 1, kInt32Max},
    {"ct_grade_core", "out_sub_id", ColumnUse::kWriteInteger, "the row's rank in its match", "", 1,
     kInt32Max},
}};

// The kinds of column type, as far as the copy's readings and writes go.
enum class Family { kInteger, kDecimal, kFloat, kText, kBinary, kDateTime, kDate, kTime, kOther };

// Compares exactly, so data_type must be in lower case and without length or sign, as
// information_schema's data_type is once lowered. A type not listed, such as year or bit, gives
// kOther and in most judges a warning.
Family FamilyOf(const std::string& data_type) {
  struct Entry {
    std::string_view name;
    Family family;
  };
  static constexpr Entry kFamilies[] = {
      {"tinyint", Family::kInteger},   {"smallint", Family::kInteger},
      {"mediumint", Family::kInteger}, {"int", Family::kInteger},
      {"integer", Family::kInteger},   {"bigint", Family::kInteger},
      {"decimal", Family::kDecimal},   {"numeric", Family::kDecimal},
      {"float", Family::kFloat},       {"double", Family::kFloat},
      {"real", Family::kFloat},        {"char", Family::kText},
      {"varchar", Family::kText},      {"tinytext", Family::kText},
      {"text", Family::kText},         {"mediumtext", Family::kText},
      {"longtext", Family::kText},     {"json", Family::kText},
      {"enum", Family::kText},         {"set", Family::kText},
      {"binary", Family::kBinary},     {"varbinary", Family::kBinary},
      {"tinyblob", Family::kBinary},   {"blob", Family::kBinary},
      {"mediumblob", Family::kBinary}, {"longblob", Family::kBinary},
      {"datetime", Family::kDateTime}, {"timestamp", Family::kDateTime},
      {"date", Family::kDate},         {"time", Family::kTime},
  };
  for (const Entry& entry : kFamilies) {
    if (entry.name == data_type) return entry.family;
  }
  return Family::kOther;
}

// Looks in the full type, such as "int(10) unsigned", because data_type is plain "int" for both
// kinds.
bool IsUnsigned(const ColumnType& type) {
  return type.column_type.find("unsigned") != std::string::npos;
}

// Both ends belong to the range.
struct Range {
  int64_t low;
  int64_t high;
};

// The whole numbers an integer or decimal column holds; bigint unsigned is
// cut at the top of int64_t, which is beyond anything the copy writes.
std::optional<Range> WholeNumbers(const ColumnType& type) {
  const Family family = FamilyOf(type.data_type);
  if (family == Family::kDecimal) {
    // The digits before the decimal point: decimal(10,2) has 8, so it holds up to 99999999.
    // decimal(2,2) has none and holds only the whole number 0. The fallbacks 10 and 0 are what a
    // bare decimal means.
    const int64_t digits = type.precision.value_or(10) - type.scale.value_or(0);
    int64_t high = INT64_MAX;
    // Below 18 digits the power of ten fits int64_t with room to spare. From there on the top of
    // int64_t stands in, far beyond the 32-bit bounds it is compared with.
    if (digits < 18) {
      high = 1;
      for (int64_t i = 0; i < digits; ++i) high *= 10;
      high -= 1;
    }
    return Range{IsUnsigned(type) ? 0 : -high, high};
  }
  if (family != Family::kInteger) return std::nullopt;
  // Holds for "int" and "integer", which none of the lines below changes.
  int bits = 32;
  if (type.data_type == "tinyint") bits = 8;
  if (type.data_type == "smallint") bits = 16;
  if (type.data_type == "mediumint") bits = 24;
  if (type.data_type == "bigint") bits = 64;
  // 64 bits are kept out of the shift, which would be undefined at the full width; the signed case
  // below leaves early for the same reason. A tinyint unsigned gives 0 to 255, a signed mediumint
  // -8388608 to 8388607.
  if (IsUnsigned(type)) return Range{0, bits == 64 ? INT64_MAX : (int64_t{1} << bits) - 1};
  if (bits == 64) return Range{INT64_MIN, INT64_MAX};
  return Range{-(int64_t{1} << (bits - 1)), (int64_t{1} << (bits - 1)) - 1};
}

// The characters of the longest decimal text of a value from low to high.
int64_t DecimalWidth(int64_t low, int64_t high) {
  // Both ends are measured because the minus sign takes a character: -2147483648 has 11 and
  // 2147483647 has 10, so the width is 11.
  return static_cast<int64_t>(std::max(std::to_string(low).size(), std::to_string(high).size()));
}

CheckLine Line(CheckSeverity severity, const CopyColumn& column, const ColumnType& type,
               const std::string& verdict) {
  return {severity, "column " + std::string(column.table) + "." + std::string(column.name) + " (" +
                        type.column_type + "): " + verdict};
}

const std::string kUnknownType = "; the copy does not know this type: its rows may fail";

// A type whose values may or may not convert gets a warning, since only some rows would fail; a
// date or time type gets an error. The switch has no default, so a compiler that checks enum
// switches can point out a family added later.
CheckLine JudgeReadInteger(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "read as an integer: " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case Family::kInteger: {
      // WholeNumbers has a value for each integer type, so it is read without a test. An int
      // unsigned reaches 4294967295 and gets the warning; a mediumint unsigned ends at 16777215
      // and is ok.
      const Range range = *WholeNumbers(type);
      if (range.low >= kInt32Min && range.high <= kInt32Max) {
        return Line(CheckSeverity::kOk, column, type, what);
      }
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a value beyond -2147483648 to 2147483647 fails its row");
    }
    case Family::kDecimal:
    case Family::kFloat:
      return Line(CheckSeverity::kOk, column, type, what + ", rounded to a whole number");
    case Family::kText:
    case Family::kBinary:
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a text that is no whole number fails its row");
    case Family::kDateTime:
    case Family::kDate:
    case Family::kTime:
      return Line(CheckSeverity::kError, column, type,
                  "cannot be read as an integer, which " + std::string(column.value) + " must be");
    case Family::kOther:
      break;
  }
  return Line(CheckSeverity::kWarning, column, type, what + kUnknownType);
}

CheckLine JudgeReadDateTime(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "read as a date and time: " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case Family::kDateTime:
    case Family::kDate:
    case Family::kTime:
      return Line(CheckSeverity::kOk, column, type, what);
    case Family::kText:
    case Family::kBinary:
      return Line(CheckSeverity::kWarning, column, type,
                  what + ", from text in the locale's formats; a text that is none fails its row");
    case Family::kInteger:
    case Family::kDecimal:
    case Family::kFloat:
      return Line(
          CheckSeverity::kError, column, type,
          "cannot be read as a date and time, which " + std::string(column.value) + " must be");
    case Family::kOther:
      break;
  }
  return Line(CheckSeverity::kWarning, column, type, what + kUnknownType);
}

// source is the type of the player_grade column the text comes from. It is null when the entry
// names none, as for nick_name, or when that column was not found; the comparisons that need it
// are then left out or decided without it.
CheckLine JudgeWriteText(const CopyColumn& column, const ColumnType& type,
                         const ColumnType* source) {
  std::string what = "takes " + std::string(column.value);
  if (!column.source.empty()) what += " from player_grade." + std::string(column.source);
  switch (FamilyOf(type.data_type)) {
    case Family::kText:
      // Comes before the length test because the list of allowed values decides here, not how long
      // they are.
      if (type.data_type == "enum" || type.data_type == "set") {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a value not among those listed is refused");
      }
      // Judged only when both lengths are known: a varchar(10) fed from a varchar(20) gets the
      // warning, one of equal or greater length does not.
      if (source != nullptr && source->char_length && type.char_length &&
          *type.char_length < *source->char_length) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; shorter than its " + std::to_string(*source->char_length) +
                        " characters: a longer value is refused");
      }
      // utf8mb4 holds any Unicode character, and a set equal to the source's holds whatever the
      // source held. So latin1 fed from latin1 passes, while nick_name in latin1 is warned about,
      // having no source to compare with.
      if (!type.charset.empty() && type.charset != "utf8mb4" &&
          (source == nullptr || source->charset != type.charset)) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a character that " + type.charset + " lacks is refused");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    case Family::kBinary:
      return Line(CheckSeverity::kOk, column, type, what + ", as bytes");
    case Family::kInteger:
    case Family::kDecimal:
    case Family::kFloat:
      // A number column can take the text only if it was a number at the source: room_code as int
      // passes when plgr_roomcode is an int, and ends in the error below when it is a varchar.
      if (source != nullptr) {
        const Family from = FamilyOf(source->data_type);
        if (from == Family::kInteger || from == Family::kDecimal || from == Family::kFloat) {
          return Line(CheckSeverity::kOk, column, type, what + ", a number");
        }
      }
      break;
    case Family::kOther:
      return Line(CheckSeverity::kWarning, column, type, what + kUnknownType);
    case Family::kDateTime:
    case Family::kDate:
    case Family::kTime:
      break;
  }
  return Line(CheckSeverity::kError, column, type,
              "cannot take " + std::string(column.value) + ", a text");
}

CheckLine JudgeWriteInteger(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "takes " + std::string(column.value);
  const Family family = FamilyOf(type.data_type);
  switch (family) {
    case Family::kInteger:
    case Family::kDecimal: {
      const Range range = *WholeNumbers(type);
      // The column's range must contain everything the copy may write. player_id in an int
      // unsigned gets the warning, as 0 is above -2147483648; out_id starts at 1 and fits there;
      // is_done, 0 to 1, fits a tinyint.
      if (range.low <= column.low && range.high >= column.high) {
        return Line(CheckSeverity::kOk, column, type, what);
      }
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; it holds " + std::to_string(range.low) + " to " +
                      std::to_string(range.high) + ": a value beyond is refused");
    }
    case Family::kFloat:
      // Up to 16777216 a float holds each whole number; 16777217 is the first it cannot. The
      // larger distance from zero counts, so player_id is judged by 2147483648 and is_done by 1. A
      // double holds all 32-bit integers exactly and needs no test.
      if (type.data_type == "float" && std::max(-column.low, column.high) > (int64_t{1} << 24)) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; a float keeps 24 bits: larger values are stored rounded");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    case Family::kText:
    case Family::kBinary: {
      // For owner_id the longest text has 11 characters, so a char(10) gets the warning; is_done
      // needs only 1. A type without a known length passes.
      const int64_t width = DecimalWidth(column.low, column.high);
      if (type.char_length && *type.char_length < width) {
        return Line(CheckSeverity::kWarning, column, type,
                    what + "; shorter than the " + std::to_string(width) +
                        " characters of the longest: a longer value is refused");
      }
      return Line(CheckSeverity::kOk, column, type, what + ", as text");
    }
    case Family::kOther:
      return Line(CheckSeverity::kWarning, column, type, what + kUnknownType);
    case Family::kDateTime:
    case Family::kDate:
    case Family::kTime:
      break;
  }
  return Line(CheckSeverity::kError, column, type,
              "cannot take " + std::string(column.value) + ", an integer");
}

// The copy writes "yyyy-mm-dd hh:nn:ss" with the locale's time separator.
constexpr int64_t kDateTimeTextLength = 19;

// Takes no source type, because what is written has one fixed form whatever the source column was.
CheckLine JudgeWriteDateTime(const CopyColumn& column, const ColumnType& type) {
  const std::string what = "takes " + std::string(column.value);
  switch (FamilyOf(type.data_type)) {
    case Family::kDateTime:
      // Split from datetime because of its narrower span. 1899-12-30 is day zero of the date type
      // that ADO uses, so an empty value turns into that date.
      if (type.data_type == "timestamp") {
        return Line(CheckSeverity::kWarning, column, type,
                    what +
                        "; a timestamp holds 1970 to 2038: another date is refused, the "
                        "1899-12-30 written for an empty source value included");
      }
      return Line(CheckSeverity::kOk, column, type, what);
    case Family::kDate:
      return Line(CheckSeverity::kWarning, column, type,
                  what + "; a date column drops the time of day");
    case Family::kText:
    case Family::kBinary:
      // An error, where JudgeWriteText only warns about a short column: the text has the same
      // length for each value, so no row would fit. A varchar(18) fails and a varchar(19) passes.
      if (type.char_length && *type.char_length < kDateTimeTextLength) {
        return Line(CheckSeverity::kError, column, type,
                    "cannot take " + std::string(column.value) +
                        ": shorter than the 19 characters of yyyy-mm-dd hh:nn:ss");
      }
      return Line(CheckSeverity::kOk, column, type, what + ", as the text yyyy-mm-dd hh:nn:ss");
    case Family::kOther:
      return Line(CheckSeverity::kWarning, column, type, what + kUnknownType);
    case Family::kInteger:
    case Family::kDecimal:
    case Family::kFloat:
    // A time column is refused here, although JudgeReadDateTime accepts one as a source.
    case Family::kTime:
      break;
  }
  return Line(CheckSeverity::kError, column, type,
              "cannot take " + std::string(column.value) + ", a date and time");
}

}  // namespace

// The table is a constant of static lifetime, so the span stays valid for the whole run of the
// program.
std::span<const CopyColumn> CopyColumns() { return kCopyColumns; }

bool Writes(const CopyColumn& column) {
  return column.use == ColumnUse::kWriteText || column.use == ColumnUse::kWriteInteger ||
         column.use == ColumnUse::kWriteDateTime;
}

CheckLine JudgeColumn(const CopyColumn& column, const ColumnType& type, const ColumnType* source) {
  // Tested before the type, because a generated column refuses a written value whatever its type.
  // Reading from one is no problem, so the test is limited to written columns.
  if (Writes(column) && type.generated) {
    return Line(
        CheckSeverity::kError, column, type,
        "a generated column, which the copy cannot write " + std::string(column.value) + " into");
  }
  switch (column.use) {
    case ColumnUse::kReadInteger:
      return JudgeReadInteger(column, type);
    case ColumnUse::kReadText:
      return Line(CheckSeverity::kOk, column, type, "read as text: " + std::string(column.value));
    case ColumnUse::kReadDateTime:
      return JudgeReadDateTime(column, type);
    case ColumnUse::kSelected:
      return Line(CheckSeverity::kOk, column, type, std::string(column.value));
    case ColumnUse::kWriteText:
      return JudgeWriteText(column, type, source);
    case ColumnUse::kWriteInteger:
      return JudgeWriteInteger(column, type);
    case ColumnUse::kWriteDateTime:
      // Leaves the switch for the return below it, so that the function returns a value on each
      // path.
      break;
  }
  return JudgeWriteDateTime(column, type);
}

// A column passes when an insert that does not name it still gives it something: null, its
// default, the next number or a computed value. Only a column with none of the four gets a line,
// so an empty result means there is nothing to report.
std::optional<CheckLine> JudgeUnwrittenColumn(std::string_view name, const ColumnType& type) {
  if (type.nullable || type.has_default || type.auto_increment || type.generated) {
    return std::nullopt;
  }
  return CheckLine{CheckSeverity::kError,
                   "column ct_grade_core." + std::string(name) + " (" + type.column_type +
                       "): NOT NULL without a default, and the copy writes no value there: "
                       "every insert is refused"};
}

}  // namespace grade_migrate
