// Failed passes, the bound on them, and output that cannot be written.
#include <gtest/gtest.h>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

using FailuresTest = DatabaseTest;

// Server errors come tagged by the driver and by the server.
const std::regex kRefused = OleLine("refused", ServerTag::kRequired);

TEST_F(FailuresTest, AFailedRowEndsItsPassAndTheBoundEndsTheRun) {
  AddMatches(db(), kAgent, {1, 1, 1, 1, 1});
  RefuseRow(db(), RowAt(3));
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // The first pass copied two rows before it failed, so the count of passes
  // failing without a row starts after it.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::regex_match(lines[i], kRefused)) << lines[i];
  EXPECT_EQ(lines[4],
            "stopped: 3 passes in a row failed without copying a row (success: 2, failed: 4, "
            "at idx " +
                db().Value(RowAt(3)) + ")");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "2");

  db().Query("drop trigger refuse");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0);
  ExpectLines(rerun, {"<summary 3 0>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(distinct out_id) from ct_grade_core"), "5");
}

TEST_F(FailuresTest, TotalsCountTheRowsOfAFailedPass) {
  AddMatches(db(), kAgent, std::vector<int>(1005, 1));
  // Row 1003 is refused at its first attempt: the attempts are counted in a
  // table that the failed statement's rollback does not reach. The target is
  // MyISAM, where every row is one insert, so that each attempt is one row's.
  db().Query(
      "alter table ct_grade_core engine = MyISAM; "
      "create table attempts (n int) engine = MyISAM");
  AddRowTrigger(db(), "refuse_once", RowAt(1003),
                "insert into attempts values (1); if (select count(*) from attempts) = 1 then "
                "signal sqlstate '45000' set message_text = 'refused'; end if;");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[1], kRefused)) << lines[1];
  lines[1] = "refused";
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  ExpectLines(ProcessResult{0, 0, out, ""},
              {"<summary 1000 0>", "refused", "<summary 1005 1>", "the data source is empty!"});
  EXPECT_EQ(db().Value("select count(distinct out_id) from ct_grade_core"), "1005");
}

TEST_F(FailuresTest, MessagesAreWrittenUnchangedInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    std::string message;
    std::string written;
  } cases[] = {
      {"C.UTF-8", "line one\nline two", "line one\nline two"},
      {"C.UTF-8", "bad → row, café", "bad → row, café"},
      {"en_US.ISO-8859-1", "bad → row, café", "bad -> row, caf\xE9"},
  };
  AddMatches(db(), kAgent, {1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    db().Query("drop trigger if exists refuse");
    RefuseRow(db(), RowAt(1), c.message);
    ProcessResult run = ToolRun(db(), kAgent)
                            .Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}, {"LC_ALL", c.locale}})
                            .Run();
    EXPECT_EQ(run.exit_status, 1);
    std::vector<std::string> lines = ConsoleLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, OleLine("([^]*)", ServerTag::kRequired)))
        << lines[0];
    EXPECT_EQ(match[1].str(), c.written);
  }
}

TEST_F(FailuresTest, OutputThatCannotBeWrittenFailsTheRunButLosesNoRow) {
  AddMatches(db(), kAgent, {2, 1});
  ProcessResult run = ToolRun(db(), kAgent).Stdout(Stream::File("/dev/full")).Run();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "grade-migrate: cannot write standard output: I/O error 28\n");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "3");
}

TEST_F(FailuresTest, AClosedPipeIsAWriteErrorNotAKill) {
  AddMatches(db(), kAgent, {2});
  ProcessResult run = ToolRun(db(), kAgent).Stdout(Stream::ClosedPipe()).Run();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "grade-migrate: cannot write standard output: I/O error 32\n");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "2");
}

}  // namespace
}  // namespace grade_migrate::testing
