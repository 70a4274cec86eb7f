// Faults during a run on the shared test server: a statement the server holds,
// the tool's connection killed, poison rows, output that fails mid-run, and
// the password never written anywhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

using ReliabilityTest = DatabaseTest;
using std::chrono::seconds;

// The idx of the source row at position place (from 1).
std::string IdxAt(int place) {
  // Counts from 1, so place 5 becomes "limit 4, 1", the fifth smallest idx, and place 0 would give
  // a negative offset. The select is wrapped in the derived table x because the callers put this
  // text into updates of player_grade, and MySQL-family servers can refuse an update whose
  // subquery reads its own target directly.
  return "(select idx from (select idx from player_grade order by idx limit " +
         std::to_string(place - 1) + ", 1) x)";
}

TEST_F(ReliabilityTest, AStatementTheServerHoldsFailsAfterTheStatementLimit) {
  AddMatches(db(), kAgent, {2});
  SqlSession holder(db());
  // A read lock makes other sessions' writes wait but still lets them read, so the tool's insert
  // is held while the count further down can run with the lock in place.
  holder.Run("lock tables ct_grade_core read;");
  auto start = std::chrono::steady_clock::now();
  // With a bound of 1 the first failed pass ends the run. A higher bound would let further passes
  // wait out the limit again, and the time measured would no longer be that of one statement.
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"}}).Run();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_TRUE(std::regex_match(
      lines[0], OleLine(R"(Query execution was interrupted \(max_statement_time exceeded\))")))
      << lines[0];
  EXPECT_EQ(lines[1],
            "stopped: 1 pass in a row failed without copying a row (success: 0, failed: 1)");
  // The session's limit of 30 s, not the connector's longer read time-out.
  EXPECT_GE(took, seconds(28));
  // The clock also covers starting the tool and connecting, hence 12 s of room above the limit. A
  // second held pass would bring the run to about 60 s and miss this bound.
  EXPECT_LT(took, seconds(42));
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");

  // The rerun writes to the same table, so the lock has to go first. It then finds both rows still
  // pending, which shows that the interrupted pass left nothing half done.
  holder.Run("unlock tables;");
  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  ExpectLines(rerun, {"<summary 2 0>", "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2));
}

TEST_F(ReliabilityTest, AKilledConnectionIsOpenedAgainAndTheRunGoesOn) {
  // 600 matches of 4 make 2400 rows. With passes of 1000 rows, the second one covers rows 1001 to
  // 2000, and the slow row 1500 lies in its middle, after a whole pass has been copied.
  AddMatches(db(), kAgent, std::vector<int>(600, 4));
  SlowRow(db(), RowAt(1500), 60);  // inside the second pass
  auto tool = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "3"}}).Start();
  std::vector<std::string> sleeping;
  // The lambda keeps the list it polled, so the session found sleeping is the one killed below.
  // The assertion has to stop the test on a time-out, since sleeping[0] does not exist in an empty
  // list.
  ASSERT_TRUE(
      WaitUntil([&] { return !(sleeping = SessionsIn(db(), "User sleep")).empty(); }, seconds(60)));
  // "kill connection" ends the whole session, where "kill query" would end just the statement and
  // leave the tool nothing to reopen.
  db().Query("kill connection " + sleeping[0]);
  // Gone before the run reconnects, half a second after the loss.
  db().Query("drop trigger slow");

  std::optional<ProcessResult> run = tool->WaitFor(seconds(60));
  ASSERT_TRUE(run) << "the run hangs on its lost connection";
  ExpectOneLostConnection(*run, 2400);
  // Shows that rows from before the loss were not copied a second time and that those of the
  // broken pass were not skipped.
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(2400));
}

TEST_F(ReliabilityTest, APoisonRowStopsTheRunAfterTheRowsBeforeIt) {
  struct Case {
    const char* name;
    std::string poison;  // SQL that spoils row 5, the second of match m1
    std::string line;    // the failure line it gives
    std::string repair;  // SQL that puts it right
  } cases[] = {
      {"game information cut short",
       "update player_grade set plgr_gameinfo1 = '{\"playerlist\":[[1,2,3,4]' where idx = " +
           IdxAt(5),
       "EJsonParserException: Unexpected end of file where \"]\" was expected (1, 25)",
       "update player_grade set plgr_gameinfo1 = " + SqlText(GameInfo("m1", 4)) +
           " where idx = " + IdxAt(5)},
      {"an object where the nickname belongs",
       "update player_grade set plgr_gameinfo1 = "
       "'{\"playerlist\":[[\"a\",1,\"x\",2],[{\"b\":1},2,\"x\",3]]}' where idx = " +
           IdxAt(5),
       "EJsonCastException: Cannot cast Object into String",
       "update player_grade set plgr_gameinfo1 = " + SqlText(GameInfo("m1", 4)) +
           " where idx = " + IdxAt(5)},
      // Last: it changes the column's type for good.
      {"an owner that is no integer",
       "alter table player_grade modify plgr_ownerid varchar(32); "
       "update player_grade set plgr_ownerid = '4x2' where idx = " +
           IdxAt(5),
       "EConvertError: '4x2' is not a valid integer value",
       "update player_grade set plgr_ownerid = '42' where idx = " + IdxAt(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so both tables are emptied to let each begin with ten pending
    // rows and no copies.
    db().Query("delete from player_grade; delete from ct_grade_core");
    // Rows 1 to 3 are match m0, 4 to 7 are m1 and 8 to 10 are m2. Row 5 is thus inside a match,
    // with one good row of its own match before it.
    AddMatches(db(), kAgent, {3, 4, 3});
    db().Query(c.poison);
    ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "2"}}).Run();
    EXPECT_EQ(run.exit_status, 1);
    // The first pass copied four rows before it failed: it does not count
    // towards the bound.
    ExpectLines(run, {c.line, c.line, c.line,
                      "stopped: 2 passes in a row failed without copying a row (success: 4, "
                      "failed: 3, at idx " +
                          db().Value(IdxAt(5)) + ")"});
    CopyCounts partial = CountCopies(db(), kAgent);
    // Ten source rows, four copied, six not: the poison row holds back the five good rows behind
    // it too, so nothing is copied past a failure.
    EXPECT_EQ(partial, (CopyCounts{10, 4, 6, 0, 0, 0, 0}));

    db().Query(c.repair);
    ProcessResult rerun = ToolRun(db(), kAgent).Run();
    ExpectLines(rerun, {"<summary 6 0>", "the data source is empty!"});
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(10));
  }
}

TEST_F(ReliabilityTest, OutputThatFailsMidRunStopsItAndLosesNoRow) {
  struct Case {
    const char* name;
    Stream output;
    // The Linux errno the message must carry: 28 is ENOSPC, which writing to /dev/full gives, and
    // 32 is EPIPE, from a pipe without a reader.
    int error;
  } cases[] = {
      {"disk full", Stream::File("/dev/full"), 28},
      {"reader gone", Stream::ClosedPipe(), 32},
  };
  AddMatches(db(), kAgent, {1, 1, 1, 1, 1, 1});
  // Every pass fails at row 5 with a long line: the output that fails, not
  // the bound of 5000 passes, must end the run.
  RefuseRow(db(), IdxAt(5), std::string(120, 'r'));
  // The tables are not reset between cases. The first run copies rows 1 to 4, so the second starts
  // with row 5 as its first pending row and must leave the same counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = ToolRun(db(), kAgent)
                    .Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "5000"}})
                    .Stdout(c.output)
                    .Start();
    std::optional<ProcessResult> run = tool->WaitFor(seconds(120));
    ASSERT_TRUE(run) << "the run goes on writing into output that fails";
    // By default SIGPIPE kills a process that writes to a closed pipe. Signal 0 shows that the
    // tool outlived the failed write and ended by itself.
    EXPECT_EQ(run->signal, 0);
    EXPECT_EQ(run->exit_status, 1);
    EXPECT_EQ(run->err, "grade-migrate: cannot write standard output: I/O error " +
                            std::to_string(c.error) + "\n");
    EXPECT_EQ(CountCopies(db(), kAgent), (CopyCounts{6, 4, 2, 0, 0, 0, 0}));
  }
  db().Query("drop trigger refuse");
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(6));
}

// text as strace -xx prints written bytes.
std::string StraceBytes(const std::string& text) {
  std::string out;
  char hex[8];
  // The unsigned type matters: a negative char would be widened to int and print as more than two
  // digits. "A7" becomes \x41\x37, four characters a byte, which fits the buffer with its
  // terminator.
  for (unsigned char c : text) {
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  }
  return out;
}

// A file that cannot be opened gives an empty string, not an error, so a caller that needs content
// must check for it.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ReliabilityTest, ThePasswordIsWrittenNowhere) {
  // The semicolon, braces and equals sign have a meaning in ODBC-style connection strings, so the
  // value also exercises quoting, and it is too unusual to turn up in output by chance.
  const std::string password = "Zq7;Pass{Word}=Wm4x-DISTINCT";
  const ScopedLogin login(db(), "gm", {"grant all on <db>.* to <user>"}, password);
  const std::string& user = login.user();
  AddMatches(db(), kAgent, {2});
  // strace shows every byte the tool writes: to its outputs, to files, to the server.
  bool traced = false;
  try {
    // Running a trivial command tests more than presence: where strace is installed but may not
    // trace, it exits with a non-zero status and the test falls back to the weaker checks.
    traced = RunProcess({"strace", "-o", "/dev/null", "true"}).exit_status == 0;
  } catch (const std::runtime_error&) {
    // Not installed.
  }
  if (!traced) std::cout << "strace is not usable here: outputs and files only" << std::endl;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int exit_status;
  } cases[] = {
      {"a run that copies", {}, 0},
      {"no server on the port", {{"GRADE_MIGRATE_PORT", std::to_string(ClosedPort())}}, 1},
      {"an unknown database", {{"GRADE_MIGRATE_DATABASE", "gm_no_such_database"}}, 1},
      {"an unknown data source", {{"GRADE_MIGRATE_DSN", "gm_no_such_dsn"}}, 1},
      {"an unknown user", {{"GRADE_MIGRATE_UID", "gm_no_such_user"}}, 1},
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gm-password-" + db().name());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "home");
    // try_emplace keeps a user name that the case has set itself. No case sets the password, so
    // even the runs meant to fail are given the real one and could leak it in an error report.
    c.env.try_emplace("GRADE_MIGRATE_UID", user);
    c.env.try_emplace("GRADE_MIGRATE_PWD", password);
    c.env["HOME"] = (folder / "home").string();
    c.env["TMPDIR"] = (folder / "home").string();
    const std::string trace = (folder / "trace").string();
    // The working directory, HOME and TMPDIR all point to the same empty folder, so a stray file
    // in any of them is noticed. The trace lies beside that folder, not in it, or the emptiness
    // check would fail.
    std::vector<std::string> command = {"env", "-C", (folder / "home").string()};
    if (traced) {
      // LeakSanitizer cannot work under ptrace; the other sanitizers still do.
      const char* sanitizer = std::getenv("ASAN_OPTIONS");
      c.env["ASAN_OPTIONS"] =
          (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
      // -f follows threads and child processes, and -s lifts strace's default cut of 32 bytes a
      // string, which could hide the password in a long write.
      command.insert(command.end(), {"strace", "-f", "-qq", "-xx", "-s", "1048576", "-o", trace,
                                     "-e", "trace=write,writev,pwrite64,pwritev,sendto,sendmsg"});
    }
    ProcessResult run = ToolRun(db(), kAgent).Under(command).Env(c.env).Run();
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "home")) << "the tool wrote a file";
    if (traced) {
      std::string written = ReadWhole(trace);
      // An empty trace would let the searches below pass without proving anything.
      EXPECT_FALSE(written.empty());
      EXPECT_EQ(written.find(StraceBytes(password)), std::string::npos);
      EXPECT_EQ(written.find(password), std::string::npos);
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace grade_migrate::testing
