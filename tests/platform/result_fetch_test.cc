// Results fetched by a statement on the test server: numbers, date-times and
// texts in any order, NULLs in some rows and not others, texts longer than any
// buffer, dates the server keeps as zero, a fetch that fails on a row, and the
// statement run again with other texts.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/column_binding.h"
#include "platform/exceptions.h"
#include "platform/tool_connection.h"

namespace grade_migrate::testing {
namespace {

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A value as the tests compare it: NULL, or its text, with a date-time's
// microseconds when it has some.
std::string Shown(const TField& field) {
  if (field.IsNull()) return "NULL";
  std::string text = field.AsString();
  if (field.kind() != FieldKind::kDateTime) return text;
  try {
    int64_t microseconds = field.AsDateTime(FormatSettings()).microseconds() % 1000000;
    if (microseconds == 0) return text;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(microseconds));
    return text + fraction;
  } catch (const EConvertError&) {
    return text + " (no date)";
  }
}

class ResultFetchTest : public ToolConnectionTest {
 protected:
  // Opens sql and reads every row: the values of columns (comma-separated
  // names) as Shown gives them, joined by "|".
  std::vector<std::string> Read(const std::string& sql, const std::string& columns) {
    query_.SetSQL(sql);
    query_.Open();
    std::vector<std::string> rows;
    for (; !query_.Eof(); query_.Next()) {
      std::string row;
      size_t start = 0;
      while (true) {
        size_t comma = columns.find(',', start);
        if (start > 0) row += "|";
        row += Shown(query_.FieldByName(columns.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      rows.push_back(row);
    }
    return rows;
  }
};

struct FetchCase {
  std::string name;
  std::string table;    // statements that make and fill table t
  std::string select;   // the text read
  std::string columns;  // the columns compared, by name
  std::vector<std::string> rows;
};

void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }

const char* const kMixedTable =
    "create table t (id int primary key, n int, a varchar(8), x double, dt datetime(6), "
    "b text, r bigint, k decimal(6, 2)); "
    "insert into t values "
    "(1, 1, 'one', 0.5, '2024-05-06 07:08:09.123456', 'first', 10, 1.25), "
    "(2, null, 'two', null, null, 'second', null, null), "
    "(3, 3, null, -2.25, '2024-12-31 23:59:59', null, -9000000000, -3.5), "
    "(4, 0, '', 0, '1000-01-01 00:00:00', '', 0, 0)";
const char* const kMixedColumns = "n,a,x,dt,b,r,k";
const std::vector<std::string> kMixedRows = {
    "1|one|0.5|2024-05-06 07:08:09.123456|first|10|1.25",
    "NULL|two|NULL|NULL|second|NULL|NULL",
    "3|NULL|-2.25|2024-12-31 23:59:59|NULL|-9000000000|-3.5",
    "0||0|1000-01-01 00:00:00||0|0",
};

// Text lengths around the sizes that a reading may grow its buffer by.
const size_t kTextLengths[] = {0,    1,    15,   16,    255,   256,   1023,  1024,
                               1025, 4095, 4096, 16383, 16384, 16385, 40000, 70000};

std::vector<FetchCase> FetchCases() {
  std::vector<FetchCase> cases = {
      {"texts between numbers", kMixedTable, "select n, a, x, dt, b, r, k from t order by id",
       kMixedColumns, kMixedRows},
      {"a text first", kMixedTable, "select b, n, x, dt, r, k, a from t order by id", kMixedColumns,
       kMixedRows},
      {"texts last", kMixedTable, "select n, x, dt, r, k, a, b from t order by id", kMixedColumns,
       kMixedRows},
      {"texts only",
       kMixedTable,
       "select a, b from t order by id",
       "a,b",
       {"one|first", "two|second", "NULL|NULL", "|"}},
      {"numbers only",
       kMixedTable,
       "select r, n from t order by id",
       "n,r",
       {"1|10", "NULL|NULL", "3|-9000000000", "0|0"}},
      {"long texts before and after numbers",
       "create table t (id int primary key, big1 mediumtext, n int, big2 mediumtext, m int); "
       "insert into t values (1, repeat('表', 20000), 5, repeat('x', 16383), 6), "
       "(2, '', null, repeat('ab', 20000), 7), (3, null, 8, 'short', null)",
       "select big1, n, big2, m from t order by id",
       "big1,n,big2,m",
       {Repeat("表", 20000) + "|5|" + std::string(16383, 'x') + "|6",
        "|NULL|" + Repeat("ab", 20000) + "|7", "NULL|8|short|NULL"}},
      {"date-times the server keeps as zero or as times",
       "set session sql_mode = ''; "
       "create table t (id int primary key, tm time, d date, dt datetime, tm3 time(3), "
       "dt6 datetime(6)); "
       "insert into t values (1, '10:20:30', '0000-00-00', '0000-00-00 00:00:00', "
       "'10:20:30.456', '2024-05-06 07:08:09.999999'), "
       "(2, null, null, null, null, null), "
       "(3, '00:00:00', '2024-05-06', '2024-00-10 00:00:00', '23:59:59.999', "
       "'2024-05-06 07:08:09.000001')",
       "select tm, d, dt, tm3, dt6 from t order by id",
       "tm,d,dt,tm3,dt6",
       {"1899-12-30 10:20:30|NULL|NULL|1899-12-30 10:20:30|2024-05-06 07:08:09.999999",
        "NULL|NULL|NULL|NULL|NULL",
        "1899-12-30 00:00:00|2024-05-06 00:00:00|2024-00-10 00:00:00 (no date)|"
        "1899-12-30 23:59:59|2024-05-06 07:08:09.000001"}},
  };
  // Every length in a row of its own, between two numbers and before one.
  FetchCase lengths{"texts of every length around the buffers",
                    "create table t (id int primary key, n int, s mediumtext, m int); "
                    "insert into t values ",
                    "select n, s, m, s s2 from t order by id",
                    "n,s,m,s2",
                    {}};
  for (size_t i = 0; i < std::size(kTextLengths); ++i) {
    std::string id = std::to_string(i);
    std::string length = std::to_string(kTextLengths[i]);
    std::string text = Repeat("0123456789", kTextLengths[i] / 10 + 1).substr(0, kTextLengths[i]);
    lengths.table += std::string(i > 0 ? ", " : "") + "(" + id + ", " + id +
                     ", left(repeat('0123456789', " + length + " div 10 + 1), " + length + "), " +
                     length + ")";
    lengths.rows.push_back(id + "|" + text + "|" + length + "|" + text);
  }
  cases.push_back(lengths);
  return cases;
}

class FetchCaseTest : public ResultFetchTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchCaseTest, ReadsEveryValueOfEveryRow) {
  const FetchCase& c = GetParam();
  db().Query(c.table);
  EXPECT_EQ(Read(c.select, c.columns), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Results, FetchCaseTest, ::testing::ValuesIn(FetchCases()),
                         [](const ::testing::TestParamInfo<FetchCase>& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Each text has columns of other kinds in other places than the one before:
// nothing of an earlier result's reading may stay with the statement.
TEST_F(ResultFetchTest, TheStatementReadsTextsOfOtherLayoutsOneAfterAnother) {
  struct Step {
    const char* select;
    const char* columns;
    std::vector<std::string> rows;
  } steps[] = {
      {"select 1 a, 'x' b, 2.5e0 c, cast('2024-05-06 01:02:03' as datetime) d",
       "a,b,c,d",
       {"1|x|2.5|2024-05-06 01:02:03"}},
      {"select 'y' a, 7 b", "a,b", {"y|7"}},
      {"select 'only' a", "a", {"only"}},
      {"select 1 a, 2 b, 3 c, 4 d, cast('10:11:12' as time) e",
       "a,b,c,d,e",
       {"1|2|3|4|1899-12-30 10:11:12"}},
      {"select cast('2024-01-02' as date) a, repeat('z', 20000) b, 9 c",
       "a,b,c",
       {"2024-01-02 00:00:00|" + std::string(20000, 'z') + "|9"}},
      {"select 1 a, 'x' b, 2.5e0 c, cast('2024-05-06 01:02:03' as datetime) d",
       "a,b,c,d",
       {"1|x|2.5|2024-05-06 01:02:03"}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Read(step.select, step.columns), step.rows) << step.select;
    // The same text again, prepared as it is.
    EXPECT_EQ(Read(step.select, step.columns), step.rows) << step.select;
  }
}

// A time of day past 24 hours cannot be read: the fetch of its row fails,
// and the statement runs the next text as if nothing had happened.
TEST_F(ResultFetchTest, AFetchThatFailsOnARowLeavesTheStatementReady) {
  db().Query(
      "create table t (id int primary key, a varchar(8), tm time, n int); "
      "insert into t values (1, 'one', '10:00:00', 1), (2, 'two', '30:00:00', 2), "
      "(3, 'three', '11:00:00', 3)");
  const char* failing[] = {
      "select a, tm, n from t order by id",
      "select n, tm, a from t order by id",
      "select tm from t order by id",
  };
  for (const char* select : failing) {
    try {
      Read(select, "a");
      ADD_FAILURE() << "read a time of 30 hours: " << select;
    } catch (const EOleException& e) {
      EXPECT_EQ(e.sql_state(), "22007") << e.what();
    }
    EXPECT_TRUE(query_.IsEmpty()) << select;
    EXPECT_EQ(
        Read("select n, a, tm from t where id <> 2 order by id", "n,a,tm"),
        (std::vector<std::string>{"1|one|1899-12-30 10:00:00", "3|three|1899-12-30 11:00:00"}))
        << "after " << select;
  }
}

// An ODBC statement of its own on a connection, freed when it goes.
class RawStatement {
 public:
  explicit RawStatement(TADOConnection& connection) {
    SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt_);
  }
  ~RawStatement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  SQLHSTMT get() const { return stmt_; }
  // The columns bound to the statement (the count of its row descriptor).
  SQLSMALLINT BoundColumns() const {
    SQLHDESC row_descriptor = SQL_NULL_HDESC;
    SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &row_descriptor, 0, nullptr);
    SQLSMALLINT count = -1;
    SQLGetDescField(row_descriptor, 0, SQL_DESC_COUNT, &count, 0, nullptr);
    return count;
  }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Reads the text of column (from 1) with SQLGetData, up to 63 bytes.
std::string TextOf(SQLHSTMT stmt, SQLUSMALLINT column) {
  char text[64];
  SQLLEN indicator = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &indicator)));
  return indicator == SQL_NULL_DATA ? "NULL" : std::string(text, static_cast<size_t>(indicator));
}

std::string ShownValue(const FieldValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
  if (const auto* t = std::get_if<Timestamp>(&value)) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u", t->year, t->month,
                  t->day, t->hour, t->minute, t->second, t->fraction);
    return text;
  }
  return "NULL";
}

// The driver of the tests lets SQLGetData read any column; one that does not
// gets the numbers after the first text read with SQLGetData, as they come.
// Both read the same, and leave nothing bound.
TEST_F(ResultFetchTest, FixedSizeColumnsReadTheSameBoundOrNot) {
  const std::vector<ResultColumn> columns = {
      {FieldKind::kInteger, SQL_INTEGER}, {FieldKind::kText, SQL_VARCHAR},
      {FieldKind::kFloat, SQL_DOUBLE},    {FieldKind::kDateTime, SQL_TYPE_TIME},
      {FieldKind::kText, SQL_VARCHAR},    {FieldKind::kDateTime, SQL_TYPE_TIMESTAMP},
  };
  const std::vector<std::string> expected = {
      "7|x|2.500000|1899-12-30 10:11:12.000000000|y|2024-05-06 01:02:03.500000000",
      "NULL|NULL|NULL|NULL|NULL|NULL",
  };
  for (bool any_column : {true, false}) {
    RawStatement stmt(connection_);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(stmt.get(),
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                        "select 7, 'x', 2.5e0, cast('10:11:12' as time), 'y', "
                                        "cast('2024-05-06 01:02:03.5' as datetime(1)) "
                                        "union all select null, null, null, null, null, null")),
                                    SQL_NTS)));
    std::vector<std::string> rows;
    {
      ColumnBinding binding(stmt.get(), columns, any_column);
      EXPECT_EQ(stmt.BoundColumns(), any_column ? 6 : 1);
      while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
          if (i > 0) row += "|";
          row += columns[i].kind == FieldKind::kText
                     ? TextOf(stmt.get(), static_cast<SQLUSMALLINT>(i + 1))
                     : ShownValue(binding.Value(i));
        }
        rows.push_back(row);
      }
    }
    EXPECT_EQ(rows, expected) << (any_column ? "with" : "without") << " SQL_GD_ANY_COLUMN";
    EXPECT_EQ(stmt.BoundColumns(), 0);
  }
}

}  // namespace
}  // namespace grade_migrate::testing
