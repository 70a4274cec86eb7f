// How each source column is read, by the kind of column the server delivers.
#include <gtest/gtest.h>

#include "integration/grade_fixtures.h"

namespace grade_migrate::testing {
namespace {

using ReadingsTest = DatabaseTest;

// One source value and what the copy makes of it. A case either sets target and value and leaves
// failure null, or sets failure and leaves the other two null; the test chooses its branch by
// failure alone.
struct ReadingCase {
  const char* name;
  const char* change;   // SQL run on the one source row's table before the copy
  const char* target;   // the ct_grade_core expression looked at
  const char* value;    // what it holds after the copy, or
  const char* failure;  // the failure line the copy stops with
};

// The same value can read differently by column type: NULL is 0 in an integer column but an error
// in a text column read as an integer. Date-times are rounded to milliseconds and then lose the
// fraction, so 59.9996 seconds carries into the next minute while 30.4 stays at 30; datetime(4)
// keeps the server from rounding first. A decimal half goes to the even neighbour, 2.5 to 2 and
// -3.5 to -4. 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits, so it has to
// fail.
const ReadingCase kReadingCases[] = {
    {"NULL text", "update player_grade set plgr_roomtype = null", "room_type", "", nullptr},
    {"NULL integer", "update player_grade set plgr_ownerid = null", "owner_id", "0", nullptr},
    {"NULL date-time", "update player_grade set plgr_overtime = null", "over_time",
     "1899-12-30 00:00:00", nullptr},
    {"NULL game information", "update player_grade set plgr_gameinfo1 = null",
     "concat(is_done, '/', nick_name, '/', player_core, '/', player_id)", "0//0/0", nullptr},
    {"zero date",
     "set session sql_mode = ''; "
     "update player_grade set plgr_createtime = '0000-00-00 00:00:00'",
     "create_time", "1899-12-30 00:00:00", nullptr},
    {"milliseconds round up",
     "alter table player_grade modify plgr_createtime datetime(4); "
     "update player_grade set plgr_createtime = '2024-05-06 10:20:59.9996'",
     "create_time", "2024-05-06 10:21:00", nullptr},
    {"milliseconds dropped",
     "alter table player_grade modify plgr_createtime datetime(4); "
     "update player_grade set plgr_createtime = '2024-05-06 10:20:30.4'",
     "create_time", "2024-05-06 10:20:30", nullptr},
    {"time of day on the zero date",
     "set session sql_mode = ''; alter table player_grade modify plgr_overtime time; "
     "update player_grade set plgr_overtime = '10:20:30'",
     "over_time", "1899-12-30 10:20:30", nullptr},
    {"impossible date",
     "set session sql_mode = ''; "
     "update player_grade set plgr_createtime = '2024-00-10 00:00:00'",
     nullptr, nullptr, "EConvertError: '2024-00-10 00:00:00' is not a valid date and time"},
    {"ISO text as date-time",
     "alter table player_grade modify plgr_makewartime varchar(32); "
     "update player_grade set plgr_makewartime = '2024-05-06 07:08:09'",
     "makewar_time", "2024-05-06 07:08:09", nullptr},
    {"locale text as date-time",
     "alter table player_grade modify plgr_makewartime varchar(32); "
     "update player_grade set plgr_makewartime = '05/06/2024 07:08'",
     "makewar_time", "2024-05-06 07:08:00", nullptr},
    {"text that is no date-time",
     "alter table player_grade modify plgr_makewartime varchar(32); "
     "update player_grade set plgr_makewartime = 'soon'",
     nullptr, nullptr, "EConvertError: 'soon' is not a valid date and time"},
    {"hexadecimal text as integer",
     "alter table player_grade modify plgr_ownerid varchar(32); "
     "update player_grade set plgr_ownerid = '0x1F'",
     "owner_id", "31", nullptr},
    {"text that is no integer",
     "alter table player_grade modify plgr_ownerid varchar(32); "
     "update player_grade set plgr_ownerid = '12 '",
     nullptr, nullptr, "EConvertError: '12 ' is not a valid integer value"},
    {"NULL text as integer",
     "alter table player_grade modify plgr_ownerid varchar(32); "
     "update player_grade set plgr_ownerid = null",
     nullptr, nullptr, "EConvertError: '' is not a valid integer value"},
    {"64-bit integer out of range",
     "alter table player_grade modify plgr_ownerid bigint; "
     "update player_grade set plgr_ownerid = 4294967297",
     nullptr, nullptr,
     "EConvertError: Value 4294967297 of field 'plgr_ownerid' is outside the 32-bit integer "
     "range"},
    {"idx out of range",
     "alter table player_grade modify idx bigint not null auto_increment; "
     "update player_grade set idx = 2147483648",
     nullptr, nullptr,
     "EConvertError: Value 2147483648 of field 'idx' is outside the 32-bit integer range"},
    {"decimal rounds a half down to even",
     "alter table player_grade modify plgr_ownerid decimal(10, 1); "
     "update player_grade set plgr_ownerid = 2.5",
     "owner_id", "2", nullptr},
    {"decimal rounds a half up to even",
     "alter table player_grade modify plgr_ownerid decimal(10, 1); "
     "update player_grade set plgr_ownerid = -3.5",
     "owner_id", "-4", nullptr},
    {"date-time read as integer",
     "set session sql_mode = ''; alter table player_grade modify plgr_ownerid datetime", nullptr,
     nullptr, "EDatabaseError: Cannot access field 'plgr_ownerid' as type Integer"},
    {"integer read as date-time",
     "set session sql_mode = ''; alter table player_grade modify plgr_overtime int; "
     "update player_grade set plgr_overtime = 5",
     nullptr, nullptr, "EDatabaseError: Cannot access field 'plgr_overtime' as type DateTime"},
};

class ColumnReadingTest : public DatabaseTest, public ::testing::WithParamInterface<ReadingCase> {};

// Runs the tool on a single row, so the outcome of the run is the outcome of that one reading.
TEST_P(ColumnReadingTest, ReadsOrFailsTheRow) {
  const ReadingCase& c = GetParam();
  AddMatches(db(), kAgent, {1});
  // The change comes after the insert because its updates have no where clause and need the row to
  // be there. Where a case only alters the column, the server converts the value already stored.
  db().Query(c.change);
  // One failed pass is enough to stop the run, so a bad value ends it at once instead of being
  // tried again. The C locale fixes how text dates are read: 05/06/2024 is the 6th of May, month
  // first.
  ProcessResult run =
      ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}, {"LC_ALL", "C"}}).Run();
  if (c.failure != nullptr) {
    EXPECT_EQ(run.exit_status, 1);
    // The reason comes first, then the line that stops the run. The idx is read back from the
    // table because it isn't fixed: one case sets it to 2147483648.
    ExpectLines(run, {c.failure,
                      "stopped: 1 pass in a row failed without copying a row (success: 0, "
                      "failed: 1, at idx " +
                          db().Value("select idx from player_grade") + ")"});
    // A value that can't be read must keep the whole row out, not leave a copy with a default in
    // that column.
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
  } else {
    EXPECT_EQ(run.exit_status, 0) << run.out;
    // The query needs no condition, as the one source row gives one copy. Where target joins
    // several columns with concat, a NULL in one of them would make the whole result NULL, so the
    // match also shows that none is NULL.
    EXPECT_EQ(db().Value(std::string("select ") + c.target + " from ct_grade_core"), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnReadingTest, ::testing::ValuesIn(kReadingCases),
                         [](const ::testing::TestParamInfo<ReadingCase>& param_info) {
                           // Test names may hold only letters, digits and underscores, so "64-bit
                           // integer out of range" becomes 64_bit_integer_out_of_range. Two cases
                           // must not become equal by this, since names within a suite have to be
                           // unique.
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             // isalnum is undefined for negative values, which a plain char can
                             // have, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Finnish writes times with dots, as in 07.08.09. The test checks that the separator reaches the
// console line and that the stored time is still right.
TEST_F(ReadingsTest, TheLocalesTimeSeparatorIsWritten) {
  AddMatches(db(), kAgent, {1});
  ProcessResult run = ToolRun(db(), kAgent).Env({{"LC_ALL", "fi_FI.UTF-8"}}).Run();
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // Stops the test here on a wrong number of lines, because lines[0] is read next. The two
  // expected are the summary of the pass and the closing line.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // Only the time part takes the dots; the date keeps its hyphens under this locale as well.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)"
                                                    R"(---->success: 1, failed: 0)")))
      << lines[0];
  // The server reads the time back whatever the separator.
  EXPECT_EQ(db().Value("select create_time from ct_grade_core"), "2024-05-06 07:08:09");
}

}  // namespace
}  // namespace grade_migrate::testing
