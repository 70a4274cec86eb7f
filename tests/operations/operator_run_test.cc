// The tool as an operator meets it: --help and --version, options it does
// not know, the password file, and the progress line on a terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

// Settings that would fail a run at once, were they read.
const std::map<std::string, std::string> kUnusableSettings = {{"GRADE_MIGRATE_AGENT", ""},
                                                              {"GRADE_MIGRATE_PORT", "none"}};

TEST(CommandLineTest, HelpAndVersionPrintAndEndWithoutReadingSettings) {
  ProcessResult help = ToolRun().Args({"--help"}).Env(kUnusableSettings).Run();
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: grade-migrate [--check | --verify | --full]\n", 0), 0u)
      << help.out;
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  const std::string version = std::string("grade-migrate ") + GM_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-h"}, help.out},
      {{"--version"}, version},
      {{"copy", "--version", "-h"}, version},
  };
  for (const Case& c : cases) {
    ProcessResult run = ToolRun().Args(c.args).Env(kUnusableSettings).Run();
    EXPECT_EQ(run.exit_status, 0) << c.args.back();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLineTest, HelpThatCannotBeWrittenFails) {
  ProcessResult run = ToolRun().Args({"--help"}).Stdout(Stream::File("/dev/full")).Run();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "grade-migrate: cannot write standard output: I/O error 28\n");
}

TEST(CommandLineTest, AnUnknownOptionIsRefusedBeforeAnythingIsReadOrConnected) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--dry-run"}, "grade-migrate: unknown option '--dry-run'; try 'grade-migrate --help'\n"},
      {{"copy", "-x", "--version"},
       "grade-migrate: unknown option '-x'; try 'grade-migrate --help'\n"},
      {{"--check", "--verify"},
       "grade-migrate: --check and --verify cannot be given together; try 'grade-migrate "
       "--help'\n"},
  };
  for (const Case& c : cases) {
    ProcessResult run = ToolRun().Args(c.args).Env(kUnusableSettings).Run();
    EXPECT_EQ(run.exit_status, 2) << c.args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

using OperatorRunTest = DatabaseTest;

TEST_F(OperatorRunTest, OperandsAreIgnored) {
  AddMatches(db(), kAgent, {2, 1});
  ProcessResult run = ToolRun(db(), kAgent).Args({"copy", "-", "--", "--dry-run"}).Run();
  EXPECT_EQ(run.exit_status, 0);
  ExpectLines(run, {"<summary 3 0>", "the data source is empty!"});
  EXPECT_EQ(run.err, "");
}

// A login of its own, whose password no output may show, and a folder for
// password files.
class PasswordFileRunTest : public DatabaseTest {
 protected:
  static constexpr const char* kPassword = "Pf-Secret-7c1e;{x}";

  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    user_ = "gm_pf_" + db().name().substr(8);
    for (const char* host : {"%", "localhost"}) {
      db().Query("create user " + SqlText(user_) + "@'" + host + "' identified by " +
                 SqlText(kPassword) + "; grant all on " + db().name() + ".* to " + SqlText(user_) +
                 "@'" + host + "'");
    }
    char pattern[] = "/tmp/gm_pwd_run_XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override {
    if (user_.empty()) return;
    db().Query("drop user " + SqlText(user_) + "@'%'; drop user " + SqlText(user_) +
               "@'localhost'");
    std::filesystem::remove_all(folder_);
  }

  // Writes text to a file of the folder; its path.
  std::string File(const std::string& text) const {
    const std::string path = folder_ + "/password";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Runs the tool as the user, with the password given by env.
  ProcessResult Run(std::map<std::string, std::string> env) const {
    env.try_emplace("GRADE_MIGRATE_PWD", "");
    env["GRADE_MIGRATE_UID"] = user_;
    env["LC_ALL"] = "C.UTF-8";
    return ToolRun(db(), kAgent).Env(env).Run();
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string user_;
  std::string folder_;
};

TEST_F(PasswordFileRunTest, LogsInWithTheFirstLineOfTheFile) {
  AddMatches(db(), kAgent, {2});
  ProcessResult run =
      Run({{"GRADE_MIGRATE_PWD_FILE", File(std::string(kPassword) + "\nsecond line\n")}});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
}

TEST_F(PasswordFileRunTest, ARefusedPasswordFromTheFileIsNeverShown) {
  ProcessResult run =
      Run({{"GRADE_MIGRATE_PWD_FILE", File(std::string(kPassword) + "-but-wrong\n")}});
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind("EDatabaseError: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Access denied"), std::string::npos) << lines[0];
  EXPECT_EQ(run.out.find(kPassword), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST_F(PasswordFileRunTest, TwoPasswordsOrAnUnreadableFileStopTheRunBeforeItConnects) {
  AddMatches(db(), kAgent, {1});
  struct Case {
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {{{"GRADE_MIGRATE_PWD", kPassword}, {"GRADE_MIGRATE_PWD_FILE", File(kPassword)}},
       "ESettingsError: GRADE_MIGRATE_PWD and GRADE_MIGRATE_PWD_FILE are both set: give the "
       "password in only one of them\r\n"},
      {{{"GRADE_MIGRATE_PWD_FILE", folder() + "/missing"}},
       "ESettingsError: GRADE_MIGRATE_PWD_FILE names a file that cannot be read: '" + folder() +
           "/missing': No such file or directory\r\n"},
  };
  for (const Case& c : cases) {
    ProcessResult run = Run(c.env);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
}

// One piece of what a run wrote to a terminal.
struct Piece {
  enum Kind { kDraw, kErase, kLine } kind;
  std::string text;  // of a drawing or a console line
};

// Takes the terminal's bytes apart into progress drawings ("\r", text, erase
// to the end of the line), erasures ("\r", erase to the end of the line) and
// console lines (text, CR LF). Fails the test on anything else.
std::vector<Piece> Pieces(const std::string& written) {
  std::vector<Piece> pieces;
  const std::string clear = "\x1b[K";
  size_t at = 0;
  while (at < written.size()) {
    if (written.compare(at, 4, "\r" + clear) == 0) {
      pieces.push_back({Piece::kErase, ""});
      at += 4;
    } else if (written[at] == '\r') {
      const size_t end = written.find(clear, at);
      std::string text = written.substr(at + 1, end - at - 1);
      if (end == std::string::npos || text.find_first_of("\r\n\x1b") != std::string::npos) {
        ADD_FAILURE() << "not a drawing at " << at << ": " << ::testing::PrintToString(text);
        return pieces;
      }
      pieces.push_back({Piece::kDraw, text});
      at = end + clear.size();
    } else {
      const size_t end = written.find("\r\n", at);
      std::string text = written.substr(at, end - at);
      if (end == std::string::npos || text.find_first_of("\r\n\x1b") != std::string::npos) {
        ADD_FAILURE() << "not a line at " << at << ": " << ::testing::PrintToString(text);
        return pieces;
      }
      pieces.push_back({Piece::kLine, text});
      at = end + 2;
    }
  }
  return pieces;
}

// Checks that the progress line steps aside for every console line, comes
// back after it and is gone at the end, that each drawing counts pending rows
// and shows the totals that the line before it printed; returns the console
// lines as the run's standard output.
ProcessResult CheckTerminal(const ProcessResult& run, int pending) {
  const std::vector<Piece> pieces = Pieces(run.out);
  const std::regex drawing("(\\d+) of " + std::to_string(pending) +
                           " rows copied \\((\\d+)%\\), \\d+ rows/s, \\d+:\\d\\d:\\d\\d elapsed, "
                           "(\\d+:\\d\\d:\\d\\d|-:--:--) left");
  static const std::regex kSummary(R"(.*---->success: (\d+), failed: \d+)");
  ProcessResult out;
  out.exit_status = run.exit_status;
  EXPECT_FALSE(pieces.empty());
  int copied = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    std::smatch match;
    if (piece.kind == Piece::kDraw) {
      if (!std::regex_match(piece.text, match, drawing)) {
        ADD_FAILURE() << "not a progress line: " << piece.text;
        continue;
      }
      EXPECT_GE(std::stoi(match[1]), copied) << piece.text;
      copied = std::stoi(match[1]);
    } else if (piece.kind == Piece::kLine) {
      out.out += piece.text + "\r\n";
      EXPECT_TRUE(i > 0 && pieces[i - 1].kind == Piece::kErase) << piece.text;
      EXPECT_TRUE(i + 1 < pieces.size() && pieces[i + 1].kind == Piece::kDraw) << piece.text;
      if (std::regex_match(piece.text, match, kSummary) && i + 1 < pieces.size()) {
        EXPECT_EQ(pieces[i + 1].text.rfind(match[1].str() + " of ", 0), 0u)
            << piece.text << " then " << pieces[i + 1].text;
      }
    }
  }
  EXPECT_EQ(pieces.front().kind, Piece::kDraw);
  EXPECT_EQ(pieces.front().text.rfind("0 of " + std::to_string(pending) + " rows copied", 0), 0u)
      << pieces.front().text;
  EXPECT_EQ(pieces.back().kind, Piece::kErase);
  return out;
}

// 2500 rows of the agent of which 300 are copied already, and rows of
// another agent: 2200 pending.
class ProgressRunTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    AddMatches(db(), kAgent, std::vector<int>(2500, 1));
    AddMatches(db(), "OTHER", std::vector<int>(50, 1), 5000);
    db().Query(
        "insert into ct_grade_core (agent_id, out_id, out_sub_id) "
        "select plgr_agentid, idx, 1 from player_grade where plgr_agentid = " +
        SqlText(kAgent) + " order by idx limit 300");
    // The agent's last row is refused until the trigger is dropped.
    RefuseRow(db(),
              "(select max(idx) from player_grade where plgr_agentid = " + SqlText(kAgent) + ")");
  }

  std::map<std::string, std::string> Env() const {
    return {{"GRADE_MIGRATE_AGENT", kAgent},
            {"GRADE_MIGRATE_DATABASE", db().name()},
            {"GRADE_MIGRATE_MAX_FAILED_PASSES", "2"}};
  }
  // The stop after the refused row: the third pass copied the 199 rows
  // before it.
  std::string StopLine() const {
    return "stopped: 2 passes in a row failed without copying a row (success: 2199, failed: 3, "
           "at idx " +
           db().Value("select max(idx) from player_grade where plgr_agentid = " + SqlText(kAgent)) +
           ")";
  }
};

const std::regex kRefused = OleLine("refused", ServerTag::kRequired);

// The console lines with each failure line replaced by "refused".
ProcessResult Refused(ProcessResult run) {
  std::string out;
  for (std::string line : ConsoleLines(run.out)) {
    out += (std::regex_match(line, kRefused) ? "refused" : line) + "\r\n";
  }
  run.out = out;
  return run;
}

TEST_F(ProgressRunTest, OnATerminalTheProgressLineStepsAsideForEveryLine) {
  ProcessResult first = CheckTerminal(ToolRun().Env(Env()).OnTerminal().Run(), 2200);
  EXPECT_EQ(first.exit_status, 1);
  ExpectLines(Refused(first), {"<summary 1000 0>", "<summary 2000 0>", "refused", "refused",
                               "refused", StopLine()});

  db().Query("drop trigger refuse");
  ProcessResult rerun = CheckTerminal(ToolRun().Env(Env()).OnTerminal().Run(), 1);
  EXPECT_EQ(rerun.exit_status, 0);
  ExpectLines(rerun, {"<summary 1 0>", "the data source is empty!"});
}

TEST_F(ProgressRunTest, ElsewhereNothingIsWrittenToStandardError) {
  ProcessResult run = ToolRun().Env(Env()).Run();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  ExpectLines(Refused(run), {"<summary 1000 0>", "<summary 2000 0>", "refused", "refused",
                             "refused", StopLine()});
}

TEST_F(ProgressRunTest, WhenThePendingRowsCannotBeCountedTheRunGoesOnWithoutProgress) {
  db().Query("drop table ct_grade_core");
  std::map<std::string, std::string> env = Env();
  env["GRADE_MIGRATE_MAX_FAILED_PASSES"] = "1";
  ProcessResult run = ToolRun().Env(env).OnTerminal().Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(run.out);
  EXPECT_NE(lines[0].find("ct_grade_core' doesn't exist"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            "stopped: 1 pass in a row failed without copying a row (success: 0, failed: 1)");
}

}  // namespace
}  // namespace grade_migrate::testing
