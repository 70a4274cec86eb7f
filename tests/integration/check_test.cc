// --check against the real server: a sound database, columns, indexes and
// tables that are missing or wrong, logins that may not do what the copy
// does, a run in progress; and that it writes nothing. What comes before the
// tables is in check_connect_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <regex>

#include "integration/check_verify_fixtures.h"
#include "integration/checkpoint_fixtures.h"
#include "integration/fault_fixtures.h"
#include "platform/exceptions.h"

namespace grade_migrate::testing {
namespace {

using CheckTest = DatabaseTest;

TEST_F(CheckTest, ASoundDatabaseHasOnlyOkLines) {
  AddMatches(db(), kAgent, {2, 3});
  AddMatches(db(), "OTHER", {4}, 10);
  // The rows of m0 are entered as copied by hand, without a run. That gives the counts expected
  // below: 2 copied from m0, 3 pending from the agent's other match, and the 4 rows of OTHER in
  // neither number.
  db().Query(
      "insert into ct_grade_core (agent_id, out_id, out_sub_id) select plgr_agentid, idx, 1 "
      "from player_grade where plgr_gameid = 'm0'");
  // Taken after the rows are in place, so that a difference at the end can come only from --check.
  const Rows before = TableChecksums(db());
  ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run);
  // The loop below would pass on no lines at all, or on a check that broke off early; the lower
  // bound rules that out.
  ASSERT_GE(lines.size(), 35u) << run.out;
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  // The port differs between test servers. Where the variable is unset, the line is expected to
  // show nothing after "port".
  const char* port = std::getenv("GRADE_MIGRATE_PORT");
  EXPECT_EQ(lines[0], "ok connection: data source locale_game_db, host 127.0.0.1, port " +
                          std::string(port != nullptr ? port : "") + ", database " + db().name() +
                          ", user root");
  EXPECT_EQ(lines[1], "ok connections: 3 of 3 opened");
  // The server's version is part of this line, so it is matched by pattern and not word for word.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("ok server: .*MariaDB.*, not a Galera node "
                                                    "\\(wsrep_on OFF\\)")))
      << lines[2];
  // The first three lines are checked by position, these by presence alone, so checks may be added
  // or reordered among them without breaking the test.
  for (const char* expected : {
           "ok table player_grade: InnoDB",
           "ok column player_grade.idx (int(11)): read as an integer: the row's idx",
           "ok column player_grade.plgr_gameinfo1 (text): read as text: the game information, "
           "decoded for the player",
           "ok table ct_grade_core: InnoDB, transactional: a pass's rows go in one insert",
           "ok column ct_grade_core.nick_name (varchar(64)): takes the player's nickname",
           "ok column ct_grade_core.create_time (datetime): takes the creation time",
           "ok index player_grade (plgr_agentid, idx): player_grade_agent_idx",
           "ok index ct_grade_core (out_id): ct_grade_core_out_id, unique",
           "ok privilege SELECT on player_grade",
           "ok privilege SELECT on ct_grade_core",
           "ok privilege INSERT on ct_grade_core",
           "ok agent 'AGENT000000000000000000000000001': plgr_agentid's character set holds it",
           "ok privilege for the claim: none needed (a named lock, GET_LOCK)",
           "ok claim: no run holds agent 'AGENT000000000000000000000000001' now",
           "ok rows of agent 'AGENT000000000000000000000000001': 3 pending, 2 copied",
       }) {
    EXPECT_TRUE(HasLine(run, expected)) << expected << "\n" << run.out;
  }
  const std::string password = std::getenv("GRADE_MIGRATE_PWD");
  // An empty string is found in any text, so without a password the search below would fail for a
  // reason that has nothing to do with the output.
  ASSERT_FALSE(password.empty());
  EXPECT_EQ(run.out.find(password), std::string::npos);
  EXPECT_EQ(TableChecksums(db()), before);
}

// One change to the sound database, and what --check says of it.
struct SchemaCase {
  const char* name;
  std::string change;
  int exit_status;
  // The whole line, in which <db> stands for the name of the case's database. When exit_status is
  // 1 it must also be the only error line.
  std::string line;
};

// What makes a run fail is an error with status 1; what only slows it or leaves a risk is a
// warning with status 0. A room_code of 8 characters is thus a warning, since short values still
// fit, while a required column without a default refuses every insert and is an error.
TEST_F(CheckTest, NamesEachColumnTableAndIndexTheCopyCannotUseOrMisses) {
  // The part that the warnings about a non-unique index share. It stops before the remedy, which
  // depends on the index found.
  const std::string kStoredTwice =
      "nothing in the database stops a row from being stored twice; clear the rows stored twice "
      "(grade-migrate --verify lists them under \"out_id present more than once\"), then ";
  const std::string kNotUnique =
      "warning index ct_grade_core (out_id): ct_grade_core_out_id, not unique: " + kStoredTwice +
      "make it unique with: ";
  // The remedy depends on the columns of the index. A plain index on out_id alone is dropped and
  // made unique in one ALTER TABLE; one with further columns is left in place and a unique one
  // added beside it. The new index takes the schema's name if that is free, and
  // ct_grade_core_out_id_unique if the wider index holds it. In the last case by_agent passes
  // because InnoDB appends the primary key, idx, to a secondary index, which makes it
  // (plgr_agentid, idx) in effect.
  const SchemaCase cases[] = {
      {"a written column missing", "alter table ct_grade_core drop column nick_name", 1,
       "error column ct_grade_core.nick_name: missing; the copy writes the player's nickname "
       "there"},
      {"a read column missing", "alter table player_grade drop column plgr_gameinfo1", 1,
       "error column player_grade.plgr_gameinfo1: missing; the copy reads the game information, "
       "decoded for the player there"},
      {"a column that cannot take a date", "alter table ct_grade_core modify create_time int", 1,
       "error column ct_grade_core.create_time (int(11)): cannot take the creation time, a date "
       "and time"},
      {"a column that cannot be read as an integer",
       "alter table player_grade modify plgr_ownerid time", 1,
       "error column player_grade.plgr_ownerid (time): cannot be read as an integer, which the "
       "owner must be"},
      {"a column the copy leaves empty that may not be",
       "alter table ct_grade_core add region int not null", 1,
       "error column ct_grade_core.region (int(11)): NOT NULL without a default, and the copy "
       "writes no value there: every insert is refused"},
      {"a table missing", "drop table ct_grade_core", 1,
       "error table ct_grade_core: not found in database <db> (missing, or the login may not "
       "see it)"},
      {"a text column shorter than its source",
       "alter table ct_grade_core modify room_code "
       "varchar(8)",
       0,
       "warning column ct_grade_core.room_code (varchar(8)): takes the room code from "
       "player_grade.plgr_roomcode; shorter than its 32 characters: a longer value is refused"},
      {"the index of the agent's rows missing",
       "alter table player_grade drop index player_grade_agent_idx", 0,
       "warning index player_grade (plgr_agentid, idx): missing; without it every pass reads and "
       "sorts all of the agent's rows (200,000 rows took 72 s instead of 7 s); create it with: "
       "CREATE INDEX player_grade_agent_idx ON player_grade (plgr_agentid, idx)"},
      {"the index of out_id missing", "alter table ct_grade_core drop index ct_grade_core_out_id",
       0,
       "warning index ct_grade_core (out_id): missing; without it every pass scans all of "
       "ct_grade_core for its rows, until a pass meets the 30 s statement limit; create it with: "
       "CREATE INDEX ct_grade_core_out_id ON ct_grade_core (out_id)"},
      {"the index of out_id not unique",
       "alter table ct_grade_core drop index ct_grade_core_out_id, add index ct_grade_core_out_id "
       "(out_id)",
       0,
       kNotUnique + "ALTER TABLE ct_grade_core DROP INDEX ct_grade_core_out_id, ADD UNIQUE INDEX "
                    "ct_grade_core_out_id (out_id)"},
      {"the index of out_id not unique, under a name that needs quotes",
       "alter table ct_grade_core drop index ct_grade_core_out_id, add index `by out` (out_id)", 0,
       "warning index ct_grade_core (out_id): by out, not unique: " + kStoredTwice +
           "make it unique with: ALTER TABLE ct_grade_core DROP INDEX `by out`, ADD UNIQUE INDEX "
           "ct_grade_core_out_id (out_id)"},
      {"out_id first of a plain index of two columns, which holds the schema's name",
       "alter table ct_grade_core drop index ct_grade_core_out_id, add index ct_grade_core_out_id "
       "(out_id, agent_id)",
       0,
       "warning index ct_grade_core (out_id): ct_grade_core_out_id, not unique on out_id alone: " +
           kStoredTwice +
           "add a unique one with: CREATE UNIQUE INDEX ct_grade_core_out_id_unique ON "
           "ct_grade_core (out_id)"},
      {"out_id first of a unique index of two columns",
       "alter table ct_grade_core drop index ct_grade_core_out_id, add unique index out_and_sub "
       "(out_id, out_sub_id)",
       0,
       "warning index ct_grade_core (out_id): out_and_sub, not unique on out_id alone: " +
           kStoredTwice +
           "add a unique one with: CREATE UNIQUE INDEX ct_grade_core_out_id ON ct_grade_core "
           "(out_id)"},
      {"a unique index of out_id under another name",
       "alter table ct_grade_core rename index ct_grade_core_out_id to by_out", 0,
       "ok index ct_grade_core (out_id): by_out, unique"},
      {"out_id the primary key",
       "alter table ct_grade_core drop primary key, modify id int null, drop index "
       "ct_grade_core_out_id, add primary key (out_id)",
       0, "ok index ct_grade_core (out_id): PRIMARY, unique"},
      {"an index on the agent alone, which InnoDB ends with the primary key",
       "alter table player_grade drop index player_grade_agent_idx, add index by_agent "
       "(plgr_agentid)",
       0, "ok index player_grade (plgr_agentid, idx): by_agent"},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database, as a dropped column or table would otherwise carry over
    // into the next case.
    TestDatabase fresh;
    AddMatches(fresh, kAgent, {2});
    fresh.Query(c.change);
    // Taken after the change, so the comparison covers what --check does and not the change
    // itself.
    const Rows before = TableChecksums(fresh);
    ProcessResult run = ToolRun(fresh, kAgent).Args({"--check"}).Run();
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    std::string line = c.line;
    // Replaces the first <db> only, which is enough while no expected line holds two.
    if (size_t at = line.find("<db>"); at != std::string::npos) line.replace(at, 4, fresh.name());
    EXPECT_TRUE(HasLine(run, line)) << line << "\n" << run.out;
    // The line named is the only error.
    const std::vector<std::string> errors = Errors(run);
    // Comparing the full list also catches follow-on errors: a missing column must not make
    // another check fail as well.
    EXPECT_EQ(errors,
              c.exit_status == 0 ? std::vector<std::string>{} : std::vector<std::string>{line});
    if (c.change.rfind("drop table", 0) != 0) {
      EXPECT_EQ(TableChecksums(fresh), before);
    }
  }
}

// The server hides a table from a login that has no privilege on it, so the second case is
// reported as a table not found and not as a missing SELECT. The last case grants the least that
// passes: reading the source, and reading and inserting into the target.
TEST_F(CheckTest, NamesThePrivilegesTheLoginLacks) {
  AddMatches(db(), kAgent, {2});
  struct Case {
    const char* name;
    std::vector<std::string> grants;
    int exit_status;
    // They are compared in order, and their number must match too, so an empty list means no error
    // at all.
    std::vector<std::string> errors;  // their beginnings
  } cases[] = {
      {"a read-only login",
       {"grant select on <db>.* to <user>"},
       1,
       {"error privilege INSERT on ct_grade_core: "}},
      {"no privilege on the source",
       {"grant select, insert on <db>.ct_grade_core to <user>"},
       1,
       {"error table player_grade: not found in database"}},
      {"what the copy needs and no more",
       {"grant select on <db>.player_grade to <user>",
        "grant select, insert on <db>.ct_grade_core to <user>"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogin login(db(), "gm_chk", c.grants);
    ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Env(login.Env()).Run();
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    const std::vector<std::string> errors = Errors(run);
    // An assertion and not an expectation, because the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(errors.size(), c.errors.size()) << run.out;
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
    }
    EXPECT_EQ(run.out.find(ScopedLogin::kPassword), std::string::npos);
  }
  // The server's own words name the privilege and the table.
  ScopedLogin reader(db(), "gm_chk", {"grant select on <db>.* to <user>"});
  ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Env(reader.Env()).Run();
  ASSERT_EQ(Errors(run).size(), 1u) << run.out;
  EXPECT_NE(Errors(run)[0].find("INSERT command denied to user"), std::string::npos) << run.out;
  // The server puts the database and the table each in backquotes, so the text searched for starts
  // inside the first pair.
  EXPECT_NE(Errors(run)[0].find(db().name() + "`.`ct_grade_core`"), std::string::npos) << run.out;
  EXPECT_TRUE(HasLine(run, "ok privilege SELECT on player_grade")) << run.out;
  EXPECT_TRUE(HasLine(run, "ok privilege SELECT on ct_grade_core")) << run.out;
  // The check learns whether INSERT is allowed without leaving a row behind.
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
}

TEST_F(CheckTest, SeesARunInProgressWithoutDisturbingIt) {
  AddMatches(db(), kAgent, {2, 1});
  // Holding up the insert of the first row keeps the run alive, and its claim on the agent in
  // force, while the check looks.
  SlowRow(db(), RowAt(1), 4);
  auto copying = ToolRun(db(), kAgent).Start();
  // The session shows "User sleep" once the run is inside that insert, when it has already claimed
  // the agent. A check started sooner might find the claim still free.
  ASSERT_TRUE(
      WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, std::chrono::seconds(30)))
      << "the run did not reach its first insert";
  ProcessResult run = ToolRun(db(), kAgent).Args({"--check"}).Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  // The connection number and the client's port change from run to run, so they are left to the
  // pattern. The line is a warning, which is why the check still exits with 0.
  const std::regex held(
      "warning claim: a run holds agent 'AGENT000000000000000000000000001' now "
      "\\(connection [0-9]+, host [a-z0-9.]+:[0-9]+\\): a run started now ends at once");
  const std::vector<std::string> lines = Lines(run);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return std::regex_match(line, held); }),
            1)
      << run.out;
  // The wait is bounded, so a run that the check had blocked would fail the test here and not hang
  // it.
  std::optional<ProcessResult> done = copying->WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  // The matches of 2 and 1 players make 3 rows, each of which must have been copied once in spite
  // of the check.
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3));
}

// The statements that --check and --verify sent, from the server's general
// log: the log is switched on for the test only.
class ReadOnlyRunTest : public DatabaseTest {
 protected:
  // The general log is a setting of the whole server. A test that ends early would leave it on for
  // every other session, so it is switched off here as well. Without a server there is nothing to
  // reset.
  void TearDown() override {
    if (ServerAvailable()) db().Query("set global general_log = 0");
  }

  // The statements of the sessions on this database that connected after
  // the log was switched on.
  std::vector<std::string> LoggedStatements() const {
    // The log table holds the statements of all databases. A session is tied to this one by its
    // Connect entry, which names the database after "on"; a session opened before the log was
    // switched on has no such entry and stays out. Prepare is included so that a statement that
    // was prepared but not executed is seen too.
    Rows rows = db().Query(
        "select argument from mysql.general_log where thread_id in (select thread_id from "
        "mysql.general_log where command_type = 'Connect' and argument like " +
        SqlText("% on " + db().name() + " %") +
        ") and command_type in ('Query', 'Prepare', 'Execute') order by event_time");
    std::vector<std::string> statements;
    for (const auto& row : rows) statements.push_back(row.at(0));
    return statements;
  }
};

TEST_F(ReadOnlyRunTest, CheckAndVerifySendNoWriteAndTakeNoLock) {
  AddMatches(db(), kAgent, {3, 2});
  // The copy has to come before the log is switched on, or its own inserts and its lock would be
  // among the statements. It also gives --verify copied rows to look at.
  ASSERT_EQ(ToolRun(db(), kAgent).Run().exit_status, 0);
  // The output must be set to TABLE, because LoggedStatements reads mysql.general_log and would
  // find nothing new if the log went to a file.
  db().Query("set global log_output = 'TABLE'; set global general_log = 1");
  EXPECT_EQ(ToolRun(db(), kAgent).Args({"--check"}).Run().exit_status, 0);
  // With a checkpoint to be kept, the check also looks at the checkpoint's table, and must neither
  // create nor change it.
  EXPECT_EQ(ToolRun(db(), kAgent).Args({"--check"}).Env(kKeepCheckpoint).Run().exit_status, 0);
  EXPECT_EQ(ToolRun(db(), kAgent).Args({"--verify"}).Run().exit_status, 0);
  db().Query("set global general_log = 0");
  const std::vector<std::string> statements = LoggedStatements();
  // Without this bound a log that recorded nothing would pass, since the loop below would have no
  // statement to object to.
  EXPECT_GE(statements.size(), 10u);
  for (std::string statement : statements) {
    // Keywords may be sent in either case. The parameter is an unsigned char because tolower is
    // undefined for the negative values that bytes beyond ASCII can have as plain char.
    std::transform(statement.begin(), statement.end(), statement.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Only the first word counts and it is compared whole: "lock tables t read" gives "lock" and
    // fails, while a select that mentions "update" in its text passes.
    const std::string verb = statement.substr(0, statement.find_first_of(" \t\n("));
    for (const char* write : {"insert", "update", "delete", "replace", "create", "alter", "drop",
                              "truncate", "lock", "grant", "call", "do", "load"}) {
      EXPECT_NE(verb, write) << statement;
    }
    // A named lock is taken by a function inside a statement such as a select, whose verb passes
    // the test above, so these names are looked for anywhere in the text.
    for (const char* lock : {"get_lock(", "release_lock("}) {
      EXPECT_EQ(statement.find(lock), std::string::npos) << statement;
    }
  }
}

}  // namespace
}  // namespace grade_migrate::testing
