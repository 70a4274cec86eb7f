// --check against the real server on what comes before the tables: a
// setting or a connect that fails, a data source not found, an agent the
// server cannot compare or that has no rows, and the connections a login may
// open.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "db/check/connections_check.h"
#include "db/session/database_connection.h"
#include "integration/check_verify_fixtures.h"
#include "integration/fault_fixtures.h"
#include "platform/exceptions.h"
namespace grade_migrate::testing {
namespace {

using CheckTest = DatabaseTest;

// Each case overrides one variable of a setup that otherwise connects, so the error can have only
// that cause. A missing agent is caught among the settings, while a bad password or database is
// found only by the attempt to connect, which is why their lines start differently.
TEST_F(CheckTest, ASettingOrAConnectThatFailsIsOneErrorLine) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // Only the beginning is compared, because the connection lines go on with the port and the
    // reason for the failure.
    std::string line;  // its beginning
  } cases[] = {
      {"no agent", {{"GRADE_MIGRATE_AGENT", ""}}, "error settings: GRADE_MIGRATE_AGENT is not set"},
      {"a wrong password",
       {{"GRADE_MIGRATE_PWD", "not-the-password"}},
       "error connection: data source locale_game_db, host 127.0.0.1, port "},
      {"no such database",
       {{"GRADE_MIGRATE_DATABASE", "gm_no_such_database"}},
       "error connection: data source locale_game_db, host 127.0.0.1, port "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Env(c.env).Run();
    EXPECT_EQ(run.exit_status, 1);
    const std::vector<std::string> lines = Lines(run);
    // One line in all means that the check stops at a failed setting or connect and goes on to
    // none of the later checks. It also guards the reads of lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_EQ(run.out.find("not-the-password"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CheckTest, NamesTheFilesWhereUnixOdbcLookedForADataSourceNotFound) {
  const std::string odbcini = std::getenv("ODBCINI");
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // The home directory is taken from the password database and not from HOME, so a HOME changed in
  // the environment does not alter the expected path.
  const std::string home_file = std::string(user->pw_dir) + "/.odbc.ini";
  // A developer's machine may have a .odbc.ini of its own and a build machine none, so the
  // expected text follows what is there when the test runs.
  const std::string home_text =
      home_file +
      (std::filesystem::exists(home_file) ? " (the user's)" : " (the user's, no such file)");
  struct Case {
    const char* name;
    std::string odbcini;  // empty: unset
    std::string files;
  } cases[] = {
      {"ODBCINI set", odbcini, odbcini + " (ODBCINI)"},
      {"ODBCINI unset", "", home_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder in ODBCSYSINI does not exist, which keeps the machine's own system file out of
    // the search and fixes the last part of the message at "no such file" on every machine.
    const std::map<std::string, std::string> env = {{"GRADE_MIGRATE_DSN", "gm_no_such_dsn"},
                                                    {"ODBCINI", c.odbcini},
                                                    {"ODBCSYSINI", "/gm-no-such-folder"}};
    ProcessResult check = ToolRun(db(), kAgent).Args({"--check"}).Env(env).Run();
    EXPECT_EQ(check.exit_status, 1);
    const std::vector<std::string> lines = Lines(check);
    ASSERT_EQ(lines.size(), 1u) << check.out;
    EXPECT_EQ(lines[0].rfind("error connection: data source gm_no_such_dsn, host 127.0.0.1", 0), 0u)
        << lines[0];
    const std::string looked =
        "Data source name not found and no default driver specified; "
        "unixODBC looked for data source gm_no_such_dsn in " +
        c.files + " and /gm-no-such-folder/odbc.ini (ODBCSYSINI, no such file)";
    // Together with the beginning checked above, this leaves open only the text between the host
    // and the driver manager's message.
    EXPECT_TRUE(lines[0].ends_with(looked)) << lines[0];
    // A run says what the driver manager says, no more.
    ProcessResult run = ToolRun(db(), kAgent).Env(env).Run();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find("Data source name not found"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("looked for"), std::string::npos) << run.out;
  }
}

// Both --check and a real run are started for each agent, so that a verdict of the check is held
// against what the run then does. The check comes first, while the rows are still uncopied.
TEST_F(CheckTest, AgreesWithTheRunOnAnAgentThePlgrAgentidColumnCannotHoldOrHasNoRowsOf) {
  struct Case {
    const char* name;
    std::string agent;
    std::string check_line;
    std::vector<std::string> run_lines;  // as ExpectLines takes them
  } cases[] = {
      {"an emoji on a latin1 column",
       "🐉1",
       "error agent '🐉1': The agent '🐉1' cannot be held by plgr_agentid's character set latin1: a "
       "run fails at once",
       {"EDatabaseError: The agent '🐉1' cannot be held by plgr_agentid's character set latin1"}},
      {"a latin1 letter on a latin1 column",
       "Agént",
       "ok agent 'Agént': plgr_agentid's character set holds it",
       {"<summary 2 0>", "the data source is empty!"}},
      {"an agent without a row",
       "NO-SUCH-AGENT",
       "warning rows of agent 'NO-SUCH-AGENT': none in player_grade (is the agent spelt as "
       "plgr_agentid has it?): a run finds nothing to copy",
       {"the data source is empty!"}},
  };
  // In latin1 é has a code and the dragon has none, so the first two agents fall on either side of
  // what the column can hold. The one match added next has two players, hence the 2 in the
  // expected summary.
  db().Query("alter table player_grade modify plgr_agentid varchar(32) character set latin1");
  AddMatches(db(), "Agént", {2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult check = ToolRun(db(), c.agent).Args({"--check"}).Run();
    EXPECT_TRUE(HasLine(check, c.check_line)) << c.check_line << "\n" << check.out;
    // The exit status and the list of errors both follow from the first word of the expected line.
    // A warning therefore counts as a pass: the agent without rows must give status 0 from the
    // check and from the run.
    const bool fails = c.check_line.rfind("error", 0) == 0;
    EXPECT_EQ(Errors(check),
              fails ? std::vector<std::string>{c.check_line} : std::vector<std::string>{})
        << check.out;
    EXPECT_EQ(check.exit_status, fails ? 1 : 0);
    ProcessResult run = ToolRun(db(), c.agent).Run();
    EXPECT_EQ(run.exit_status, fails ? 1 : 0) << run.out;
    ExpectLines(run, c.run_lines);
  }
}

// Three connections are asked for when GRADE_MIGRATE_CONNECTIONS is unset. With
// max_user_connections 2 the third is refused and the run can go on with two, a warning; asked for
// just two, the same login gets all it wants and the line is ok. The hourly limit is no such case:
// its refusal of the second connection is an error.
TEST_F(CheckTest, CountsTheConnectionsTheServerLetsARunOpen) {
  AddMatches(db(), kAgent, {2});
  struct Case {
    const char* name;
    std::string limit;        // the login's resource limit; none when empty
    std::string connections;  // GRADE_MIGRATE_CONNECTIONS; unset when empty
    int exit_status;
    std::string line;  // its beginning
    std::string says;  // what the rest of the line holds
  } cases[] = {
      {"no limit", "", "", 0, "ok connections: 3 of 3 opened", ""},
      {"a login that may open two", "max_user_connections 2", "", 0,
       "warning connections: 2 of 3 opened; a run goes on with 2: ", "'max_user_connections'"},
      {"a login that may open one", "max_user_connections 1", "", 0,
       "warning connections: 1 of 3 opened; a run goes on with 1: ", "'max_user_connections'"},
      {"a login that may open one, a run that opens one", "max_user_connections 1", "1", 0,
       "ok connections: 1 of 1 opened", ""},
      {"a login that may open two, a run that opens two", "max_user_connections 2", "2", 0,
       "ok connections: 2 of 2 opened", ""},
      {"a refusal that is no connection limit", "max_connections_per_hour 1", "", 1,
       "error connections: 1 of 3 opened: ", "'max_connections_per_hour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> grants = {"grant select, insert on <db>.* to <user>"};
    // The limit travels in the list of grants so that its <user> is filled in like theirs.
    if (!c.limit.empty()) grants.push_back("alter user <user> with " + c.limit);
    ScopedLogin login(db(), "gm_con", grants);
    std::map<std::string, std::string> env = login.Env();
    if (!c.connections.empty()) env["GRADE_MIGRATE_CONNECTIONS"] = c.connections;
    ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Env(env).Run();
    const std::vector<std::string> lines = Lines(run);
    // A third line must follow even where a connection was refused, since the check carries on
    // with the connections it has.
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << lines[1];
    // With nothing in says, the line must end exactly where its expected beginning ends; otherwise
    // it must go on with a reason. The search below finds an empty says in any line, so this
    // comparison is what makes those cases strict.
    EXPECT_EQ(c.says.empty(), lines[1] == c.line) << lines[1];
    EXPECT_NE(lines[1].find(c.says), std::string::npos) << lines[1];
    // Only the line of the connections tells of the limit.
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    EXPECT_EQ(Errors(run).size(), c.exit_status == 0 ? 0u : 1u) << run.out;
  }
}

// This needs no server, as the decision rests on the text of the exception. The hourly refusal has
// the same wording as the first message and differs only in the resource it names, so a match on
// "has exceeded" alone would be wrong.
TEST(ConnectionLimitReachedTest, KnowsTheServersRefusalsForItsLimits) {
  struct Case {
    const char* message;
    bool limit;
  } cases[] = {
      {"[ma-3.1.15]User 'gm' has exceeded the 'max_user_connections' resource (current value: 1)",
       true},
      {"[ma-3.1.15]User gm already has more than 'max_user_connections' active connections", true},
      {"[ma-3.1.15]Too many connections", true},
      {"[ma-3.1.15]User 'gm' has exceeded the 'max_connections_per_hour' resource (current "
       "value: 1)",
       false},
      {"[ma-3.1.15]Access denied for user 'gm'@'localhost' (using password: YES)", false},
      {"[ma-3.1.15]Can't connect to server on '127.0.0.1' (111)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectionLimitReached(EDatabaseError(c.message)), c.limit) << c.message;
  }
}

}  // namespace
}  // namespace grade_migrate::testing
