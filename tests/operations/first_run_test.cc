// What a new operator sets up before the first run, as the README and the
// man page say: the tables of sql/schema.sql, a login with only the
// privileges listed there, and a data source whose server, port, database
// and login never count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"
#include "support/scratch_folder.h"

namespace grade_migrate::testing {
namespace {

using FirstRunTest = DatabaseTest;

TEST_F(FirstRunTest, ALoginWithTheListedPrivilegesOnlyCopiesEverything) {
  const ScopedLogin login(db(), "gm_fr",
                          {"grant select on <db>.player_grade to <user>",
                           "grant select, insert on <db>.ct_grade_core to <user>"},
                          "Fr-Pass-51d2");
  // A match longer than a batch, so that a pass also reads the rank its
  // copied rows reached.
  AddMatches(db(), kAgent, {3, 1200, 2});
  ProcessResult run = ToolRun(db(), kAgent).Env(login.Env()).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  ExpectLines(
      run, {"<summary 3 0>", "<summary 1003 0>", "<summary 1205 0>", "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(1205));
}

TEST_F(FirstRunTest, TheDataSourcesServerPortDatabaseAndLoginAreOverridden) {
  AddMatches(db(), kAgent, {2});
  const char* password = std::getenv("GRADE_MIGRATE_PWD");
  ASSERT_NE(password, nullptr);
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string odbc_ini;  // the lines after the Driver line
    std::map<std::string, std::string> env;
    int exit_status;
    std::string out;  // a pattern
  } cases[] = {
      {"values that lead nowhere",
       "SERVER = 192.0.2.1\nPORT = 1\nDATABASE = nowhere\nUID = nobody\nPWD = wrong\n",
       {},
       0,
       "[-0-9 :]+---->success: 2, failed: 0\r\nthe data source is empty!\r\n"},
      // The built-in empty password wins over the right one in the file.
      {"the password there only",
       "UID = root\nPWD = " + std::string(password) + "\n",
       {{"GRADE_MIGRATE_PWD", ""}},
       1,
       FailurePattern("EDatabaseError", ServerTag::kNone,
                      R"(Access denied for user 'root'@'[^']+' \(using password: NO\)\r\n)")},
  };
  for (const Case& c : cases) {
    const std::string path = folder / "odbc.ini";
    std::ofstream(path) << "[locale_game_db]\nDriver = MariaDB Unicode\n" << c.odbc_ini;
    std::map<std::string, std::string> env = c.env;
    env["ODBCINI"] = path;
    ProcessResult run = ToolRun(db(), kAgent).Env(env).Run();
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << c.name << ": " << run.out;
  }
}

}  // namespace
}  // namespace grade_migrate::testing
