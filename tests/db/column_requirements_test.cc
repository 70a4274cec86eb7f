// Whether a column's type serves what the copy does with it.
#include "db/check/column_requirements.h"

#include <gtest/gtest.h>

namespace grade_migrate {
namespace {

// Searches the copy's own column list, so a case is judged with the real use of that column and
// not with one made up here. An unknown name is recorded as a failure that does not end the test,
// since gtest's fatal macros cannot be used in a function that returns a value. The first column
// then stands in to keep the reference valid, so later failures of the same case may only follow
// from the wrong name.
const CopyColumn& Column(std::string_view table, std::string_view name) {
  for (const CopyColumn& column : CopyColumns()) {
    if (column.table == table && column.name == name) return column;
  }
  ADD_FAILURE() << table << "." << name << " is not a column of the copy";
  return CopyColumns().front();
}

// Builds a column type from the bare type name and the full declaration, such as "int" and
// "int(10) unsigned"; here the sign of an integer and the values of an enum appear in the
// declaration alone. Types that are no text leave out the length and character set. Fields without
// a parameter, such as nullable and generated, keep the defaults of ColumnType.
ColumnType Type(std::string data_type, std::string column_type,
                std::optional<int64_t> char_length = std::nullopt, std::string charset = "") {
  ColumnType type;
  type.data_type = std::move(data_type);
  type.column_type = std::move(column_type);
  type.char_length = char_length;
  type.charset = std::move(charset);
  return type;
}

// Gives precision and scale both as numbers and in the declaration, so the two agree. The digits
// before the point are precision less scale: Decimal(8, 2) leaves 6, hence the expected range of
// -999999 to 999999, while Decimal(10, 0) has 10 and so covers 2147483647.
ColumnType Decimal(int64_t precision, int64_t scale) {
  ColumnType type =
      Type("decimal", "decimal(" + std::to_string(precision) + "," + std::to_string(scale) + ")");
  type.precision = precision;
  type.scale = scale;
  return type;
}

// Works on its own copy, so a type passed by name, like bare in the last test, stays as it was for
// later use.
ColumnType Generated(ColumnType type) {
  type.generated = true;
  return type;
}

// Serves both as the type under judgement and as the source it is compared with. Its 32 characters
// are the length that the varchar(8) case falls short of, and the number is part of that case's
// expected text, so the two change together.
const ColumnType kVarchar32 = Type("varchar", "varchar(32)", 32, "utf8mb4");

// Guards the column list against drifting from the copy's statements: the totals are exact, so an
// entry added or dropped fails here until the number is changed too. A column of another table
// that is only read counts in neither total.
TEST(CopyColumnsTest, NameEveryColumnOfTheCopysStatements) {
  int source = 0, written = 0;
  for (const CopyColumn& column : CopyColumns()) {
    // Two separate conditions and not an either-or: a player_grade column that counted as written
    // would raise both totals and fail the table check below.
    if (column.table == "player_grade") ++source;
    if (Writes(column)) {
      ++written;
      EXPECT_EQ(column.table, "ct_grade_core") << column.name;
    }
  }
  // The twelve columns of the batch query but rank; the sixteen of the insert.
  EXPECT_EQ(source, 11);
  EXPECT_EQ(written, 16);
}

// Each case picks a column, and with it a use, and pairs it with a type. The same type can come
// out differently by use: a tinyint serves is_done, which takes 1 or 0, but draws a warning for
// out_sub_id, whose values may pass 127. Many cases sit on a boundary: the longest 32-bit integer
// as text is -2147483648, 11 characters, so char(11) serves and char(10) does not; yyyy-mm-dd
// hh:nn:ss needs 19. An error means the type cannot do the job, a warning that some values are
// refused or altered.
TEST(JudgeColumnTest, SaysWhetherTheTypeServes) {
  struct Case {
    const char* name;
    std::string_view table, column;
    ColumnType type;
    std::optional<ColumnType> source;
    CheckSeverity severity;
    const char* text;
  } cases[] = {
      // Read.
      {"an int read as an integer",
       "player_grade",
       "idx",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kOk,
       "column player_grade.idx (int(11)): read as an integer: the row's idx"},
      {"a bigint may hold what 32 bits cannot",
       "player_grade",
       "plgr_ownerid",
       Type("bigint", "bigint(20)"),
       {},
       CheckSeverity::kWarning,
       "column player_grade.plgr_ownerid (bigint(20)): read as an integer: the owner; a value "
       "beyond -2147483648 to 2147483647 fails its row"},
      {"an unsigned int too",
       "player_grade",
       "idx",
       Type("int", "int(10) unsigned"),
       {},
       CheckSeverity::kWarning,
       "a value beyond -2147483648 to 2147483647 fails its row"},
      {"a smallint fits",
       "player_grade",
       "plgr_ownerid",
       Type("smallint", "smallint(6)"),
       {},
       CheckSeverity::kOk,
       "read as an integer: the owner"},
      {"a text must hold whole numbers",
       "player_grade",
       "plgr_ownerid",
       kVarchar32,
       {},
       CheckSeverity::kWarning,
       "a text that is no whole number fails its row"},
      {"a date is no integer",
       "player_grade",
       "plgr_ownerid",
       Type("datetime", "datetime"),
       {},
       CheckSeverity::kError,
       "column player_grade.plgr_ownerid (datetime): cannot be read as an integer, which the "
       "owner must be"},
      {"any type reads as text",
       "player_grade",
       "plgr_gameid",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kOk,
       "column player_grade.plgr_gameid (int(11)): read as text: the game"},
      {"a datetime read as a date and time",
       "player_grade",
       "plgr_createtime",
       Type("datetime", "datetime"),
       {},
       CheckSeverity::kOk,
       "read as a date and time: the creation time"},
      {"a text read in the locale's formats",
       "player_grade",
       "plgr_overtime",
       kVarchar32,
       {},
       CheckSeverity::kWarning,
       "from text in the locale's formats; a text that is none fails"},
      {"an integer is no date",
       "player_grade",
       "plgr_makewartime",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kError,
       "cannot be read as a date and time, which the makewar time must be"},
      {"a column only selected",
       "player_grade",
       "plgr_playerid",
       Type("blob", "blob"),
       {},
       CheckSeverity::kOk,
       "column player_grade.plgr_playerid (blob): selected, its value unused"},
      // Written texts.
      {"a text as long as its source", "ct_grade_core", "agent_id", kVarchar32, kVarchar32,
       CheckSeverity::kOk,
       "column ct_grade_core.agent_id (varchar(32)): takes the agent from "
       "player_grade.plgr_agentid"},
      {"a text shorter than its source", "ct_grade_core", "room_code",
       Type("varchar", "varchar(8)", 8, "utf8mb4"), kVarchar32, CheckSeverity::kWarning,
       "shorter than its 32 characters: a longer value is refused"},
      {"a narrower character set",
       "ct_grade_core",
       "nick_name",
       Type("varchar", "varchar(64)", 64, "latin1"),
       {},
       CheckSeverity::kWarning,
       "a character that latin1 lacks is refused"},
      {"the same narrow set as the source", "ct_grade_core", "game_id",
       Type("varchar", "varchar(32)", 32, "latin1"), Type("varchar", "varchar(32)", 32, "latin1"),
       CheckSeverity::kOk, "takes the game from player_grade.plgr_gameid"},
      {"an enum", "ct_grade_core", "room_type", Type("enum", "enum('gold','card')", 4, "utf8mb4"),
       kVarchar32, CheckSeverity::kWarning, "a value not among those listed is refused"},
      {"an integer for a numeric source", "ct_grade_core", "game_id", Type("int", "int(11)"),
       Type("int", "int(11)"), CheckSeverity::kOk, "takes the game from player_grade.plgr_gameid"},
      {"an integer for a text source", "ct_grade_core", "game_id", Type("int", "int(11)"),
       kVarchar32, CheckSeverity::kError,
       "column ct_grade_core.game_id (int(11)): cannot take the game, a text"},
      {"an integer for the nickname",
       "ct_grade_core",
       "nick_name",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kError,
       "cannot take the player's nickname, a text"},
      {"a date for a text", "ct_grade_core", "agent_id", Type("date", "date"), kVarchar32,
       CheckSeverity::kError, "cannot take the agent, a text"},
      // Written integers.
      {"an int",
       "ct_grade_core",
       "player_core",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kOk,
       "column ct_grade_core.player_core (int(11)): takes the player's score"},
      {"a tinyint for 1 or 0",
       "ct_grade_core",
       "is_done",
       Type("tinyint", "tinyint(4)"),
       {},
       CheckSeverity::kOk,
       "takes 1 when the player was found, else 0"},
      {"a tinyint for a rank",
       "ct_grade_core",
       "out_sub_id",
       Type("tinyint", "tinyint(4)"),
       {},
       CheckSeverity::kWarning,
       "it holds -128 to 127: a value beyond is refused"},
      {"an unsigned int for a score",
       "ct_grade_core",
       "player_core",
       Type("int", "int(10) unsigned"),
       {},
       CheckSeverity::kWarning,
       "it holds 0 to 4294967295: a value beyond is refused"},
      {"an unsigned int for an idx",
       "ct_grade_core",
       "out_id",
       Type("int", "int(10) unsigned"),
       {},
       CheckSeverity::kOk,
       "takes the source row's idx"},
      {"a decimal wide enough",
       "ct_grade_core",
       "player_id",
       Decimal(10, 0),
       {},
       CheckSeverity::kOk,
       "takes the player's id"},
      {"a decimal too narrow",
       "ct_grade_core",
       "player_id",
       Decimal(8, 2),
       {},
       CheckSeverity::kWarning,
       "it holds -999999 to 999999"},
      {"a float",
       "ct_grade_core",
       "player_id",
       Type("float", "float"),
       {},
       CheckSeverity::kWarning,
       "a float keeps 24 bits"},
      {"a double",
       "ct_grade_core",
       "player_id",
       Type("double", "double"),
       {},
       CheckSeverity::kOk,
       "takes the player's id"},
      {"a text long enough",
       "ct_grade_core",
       "owner_id",
       Type("char", "char(11)", 11, "utf8mb4"),
       {},
       CheckSeverity::kOk,
       "takes the owner, as text"},
      {"a text too short",
       "ct_grade_core",
       "owner_id",
       Type("char", "char(10)", 10, "utf8mb4"),
       {},
       CheckSeverity::kWarning,
       "shorter than the 11 characters of the longest"},
      {"a date for an integer",
       "ct_grade_core",
       "room_card",
       Type("date", "date"),
       {},
       CheckSeverity::kError,
       "cannot take 0, an integer"},
      // Written date-times.
      {"a datetime",
       "ct_grade_core",
       "create_time",
       Type("datetime", "datetime"),
       {},
       CheckSeverity::kOk,
       "column ct_grade_core.create_time (datetime): takes the creation time"},
      {"a timestamp",
       "ct_grade_core",
       "over_time",
       Type("timestamp", "timestamp"),
       {},
       CheckSeverity::kWarning,
       "a timestamp holds 1970 to 2038"},
      {"a date",
       "ct_grade_core",
       "makewar_time",
       Type("date", "date"),
       {},
       CheckSeverity::kWarning,
       "drops the time of day"},
      {"a text of 19 characters",
       "ct_grade_core",
       "create_time",
       Type("varchar", "varchar(19)", 19, "utf8mb4"),
       {},
       CheckSeverity::kOk,
       "as the text yyyy-mm-dd hh:nn:ss"},
      {"a text of 16 characters",
       "ct_grade_core",
       "create_time",
       Type("varchar", "varchar(16)", 16, "utf8mb4"),
       {},
       CheckSeverity::kError,
       "shorter than the 19 characters of yyyy-mm-dd hh:nn:ss"},
      {"an integer for a date-time",
       "ct_grade_core",
       "create_time",
       Type("int", "int(11)"),
       {},
       CheckSeverity::kError,
       "column ct_grade_core.create_time (int(11)): cannot take the creation time, a date and "
       "time"},
      {"a time for a date-time",
       "ct_grade_core",
       "over_time",
       Type("time", "time"),
       {},
       CheckSeverity::kError,
       "cannot take the end time, a date and time"},
      // Neither read nor written as the copy expects.
      {"a generated column",
       "ct_grade_core",
       "nick_name",
       Generated(Type("varchar", "varchar(64)", 64, "utf8mb4")),
       {},
       CheckSeverity::kError,
       "a generated column, which the copy cannot write the player's nickname into"},
      {"a type the copy does not know",
       "ct_grade_core",
       "is_done",
       Type("bit", "bit(1)"),
       {},
       CheckSeverity::kWarning,
       "the copy does not know this type: its rows may fail"},
  };
  for (const Case& c : cases) {
    // The expectations below do not stop the loop, so the trace is what tells which case a failure
    // belongs to.
    SCOPED_TRACE(c.name);
    // The source type goes in as a pointer into the case, or null where the case gives none, as
    // for columns that are read and for written ones judged without a source.
    const CheckLine line =
        JudgeColumn(Column(c.table, c.column), c.type, c.source ? &*c.source : nullptr);
    // Severity is needed beside the text: "read as an integer: the owner", expected for a
    // smallint, also occurs in the warning for a bigint, so the text alone would not tell the two
    // apart.
    EXPECT_EQ(line.severity, c.severity) << line.text;
    // Looks for an excerpt, so a case can quote just the part that matters to it. Words before or
    // after the excerpt go unchecked, even where a case quotes the line from its start.
    EXPECT_NE(line.text.find(c.text), std::string::npos) << line.text;
  }
}

// Covers columns of the target table that the insert does not name. A result comes back only when
// leaving the column out makes the insert fail; otherwise it is empty.
TEST(JudgeUnwrittenColumnTest, ANotNullColumnWithoutADefaultRefusesEveryInsert) {
  ColumnType bare = Type("int", "int(11)");
  // This one field turns the plain int into the refused column; the variants below start from it
  // or from the untouched type.
  bare.nullable = false;
  // Compares the whole text, unlike the excerpts of the test above, so a change of wording has to
  // be made here as well.
  EXPECT_EQ(JudgeUnwrittenColumn("region", bare)->text,
            "column ct_grade_core.region (int(11)): NOT NULL without a default, and the copy "
            "writes no value there: every insert is refused");
  // An error and not a warning, because the refusal does not depend on a row's values: no row
  // could be copied.
  EXPECT_EQ(JudgeUnwrittenColumn("region", bare)->severity, CheckSeverity::kError);

  ColumnType nullable = Type("int", "int(11)");
  // Copies of bare that differ from it in a single field, so each shows that its field alone is
  // enough to lift the refusal.
  ColumnType with_default = bare;
  with_default.has_default = true;
  ColumnType counter = bare;
  counter.auto_increment = true;
  // Four ways in which an insert can do without a value: the column takes NULL, falls back on its
  // default, numbers itself, or is computed by the server. Generated(bare) also shows that a
  // generated column, an error when the copy writes to it, does no harm when the copy leaves it
  // out.
  for (const ColumnType& fine : {nullable, with_default, counter, Generated(bare)}) {
    EXPECT_FALSE(JudgeUnwrittenColumn("region", fine)) << fine.column_type;
  }
}

}  // namespace
}  // namespace grade_migrate
