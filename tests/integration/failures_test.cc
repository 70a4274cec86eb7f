// Failed passes, the bound on them, and output that cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "integration/grade_fixtures.h"

namespace grade_migrate::testing {
namespace {

using FailuresTest = DatabaseTest;

// Makes the insert of the source row at position place (from 1) fail with message.
void RefuseRow(const TestDatabase& db, int place, const std::string& message) {
  db.Query(
      "delimiter $$\ncreate trigger refuse before insert on ct_grade_core for each row "
      "if new.out_id = (select idx from player_grade order by idx limit " +
      std::to_string(place - 1) +
      ", 1) then signal sqlstate '45000' "
      "set message_text = " +
      SqlText(message) + "; end if$$\ndelimiter ;");
}

// Server errors come tagged by the driver and by the server.
const std::regex kRefused(R"(EOleException: \[ma-[0-9.]+\]\[[^\]]+\]refused)");

TEST_F(FailuresTest, AFailedRowEndsItsPassAndTheBoundEndsTheRun) {
  AddMatches(db(), kAgent, {1, 1, 1, 1, 1});
  RefuseRow(db(), 3, "refused");
  ProcessResult run = db().RunTool(kAgent, {{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}});
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // The first pass copied two rows before it failed, so the count of passes
  // failing without a row starts after it.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::regex_match(lines[i], kRefused)) << lines[i];
  EXPECT_EQ(lines[4], "stopped: 3 passes in a row failed without copying a row");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "2");

  db().Query("drop trigger refuse");
  ProcessResult rerun = db().RunTool(kAgent);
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
      "create table attempts (n int) engine = MyISAM;\n"
      "delimiter $$\ncreate trigger refuse_once before insert on ct_grade_core for each row "
      "begin if new.out_id = (select idx from player_grade order by idx limit 1002, 1) then "
      "insert into attempts values (1); "
      "if (select count(*) from attempts) = 1 then "
      "signal sqlstate '45000' set message_text = 'refused'; end if; end if; end$$\ndelimiter ;");
  ProcessResult run = db().RunTool(kAgent);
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
    RefuseRow(db(), 1, c.message);
    ProcessResult run =
        db().RunTool(kAgent, {{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}, {"LC_ALL", c.locale}});
    EXPECT_EQ(run.exit_status, 1);
    std::vector<std::string> lines = ConsoleLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match,
                                 std::regex(R"(EOleException: \[ma-[0-9.]+\]\[[^\]]+\]([^]*))")))
        << lines[0];
    EXPECT_EQ(match[1].str(), c.written);
  }
}

TEST_F(FailuresTest, OutputThatCannotBeWrittenFailsTheRunButLosesNoRow) {
  AddMatches(db(), kAgent, {2, 1});
  ProcessResult run = db().RunTool(kAgent, {}, "/dev/full");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "grade-migrate: cannot write standard output: I/O error 28\n");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "3");
}

// Runs the tool for agent in database with standard output on a pipe whose
// reading end is already closed; returns its exit status and standard error.
ProcessResult RunIntoClosedPipe(const std::string& database) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  close(out[0]);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("GRADE_MIGRATE_AGENT", kAgent, 1);
    setenv("GRADE_MIGRATE_DATABASE", database.c_str(), 1);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(err[0]);
    execl(GM_TOOL_PATH, GM_TOOL_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
    result.err.append(buffer, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

TEST_F(FailuresTest, AClosedPipeIsAWriteErrorNotAKill) {
  AddMatches(db(), kAgent, {2});
  ProcessResult run = RunIntoClosedPipe(db().name());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "grade-migrate: cannot write standard output: I/O error 32\n");
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "2");
}

}  // namespace
}  // namespace grade_migrate::testing
