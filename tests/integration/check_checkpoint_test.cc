// --check's line on the agent's checkpoint: none kept, kept and where it
// stands, and a table that cannot keep it; each with the time of a look at
// all the agent's rows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "integration/check_verify_fixtures.h"
#include "integration/checkpoint_fixtures.h"

namespace grade_migrate::testing {
namespace {

// One state of the database and the login, and the checkpoint line of a
// --check with GRADE_MIGRATE_FULL_LOOK_EVERY at every ("" unset).
struct CheckpointCase {
  const char* name;
  std::string every;
  bool run_first;                   // a run that keeps the checkpoint copies every row
  std::string change;               // after it
  std::vector<std::string> grants;  // a login of the test's own; none: root
  std::string line;  // <T> a time, <db>, <past> the agent's last idx + 1, <at> a time of day
};

// The line as a pattern: everything as it is but the placeholders.
std::regex LinePattern(const std::string& line, const std::map<std::string, std::string>& values) {
  std::string pattern = std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  for (const auto& [name, value] : values) {
    for (size_t at; (at = pattern.find(name)) != std::string::npos;) {
      pattern.replace(at, name.size(), value);
    }
  }
  return std::regex(pattern);
}

// Everything --check must leave as it is, the checkpoint's table included
// (a NULL checksum where it is missing).
Rows Checksums(const TestDatabase& db) {
  return db.Query("checksum table player_grade, ct_grade_core, grade_migrate_checkpoint extended");
}

TEST(CheckCheckpointTest, SaysWhereTheCheckpointStandsAndWhatAFullLookCosts) {
  const std::vector<std::string> kCopyOnly = {
      "grant select on <db>.player_grade to <user>",
      "grant select, insert on <db>.ct_grade_core to <user>"};
  const std::string kAll = "all 5 of the agent's rows, <T> here";
  const CheckpointCase cases[] = {
      {"unset",
       "",
       false,
       "",
       {},
       "ok checkpoint: none kept (GRADE_MIGRATE_FULL_LOOK_EVERY is 0): every run looks at " + kAll},
      {"set, the table there, none yet",
       "1h",
       false,
       "",
       {},
       "ok checkpoint: kept in grade_migrate_checkpoint, none yet: the first run looks at " + kAll},
      {"set, the table missing, the login may create it",
       "1h",
       false,
       "drop table grade_migrate_checkpoint",
       {},
       "ok checkpoint: kept in grade_migrate_checkpoint, which the first run creates, none yet: "
       "the first run looks at " +
           kAll},
      {"set, a value there",
       "90m",
       true,
       "",
       {},
       "ok checkpoint: kept in grade_migrate_checkpoint at idx <past> (full look every 90m, "
       "last <at>)"},
      {"set, a value there, a full look due",
       "1h",
       true,
       "update grade_migrate_checkpoint set full_look_at = now() - interval 2 hour",
       {},
       "ok checkpoint: kept in grade_migrate_checkpoint at idx <past> (full look every 1h, last "
       "<at>): a full look is due, the next run looks at " +
           kAll},
      {"set, no privilege on the table", "1h", false, "", kCopyOnly,
       "warning checkpoint: cannot be kept in grade_migrate_checkpoint (no SELECT, INSERT, "
       "UPDATE privileges): every run looks at " +
           kAll +
           "; grant with: GRANT SELECT, INSERT, UPDATE ON `<db>`.grade_migrate_checkpoint TO "
           "'<user>'@'<host>'"},
      {"set, the table missing, the login may not create it",
       "1h",
       false,
       "drop table grade_migrate_checkpoint",
       {"grant select, insert, update on <db>.* to <user>"},
       "warning checkpoint: cannot be kept in grade_migrate_checkpoint (missing, and the login "
       "may not create it): every run looks at " +
           kAll + "; create it from sql/schema.sql"},
  };
  for (const CheckpointCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase db;
    AddMatches(db, kAgent, {2, 3});
    const std::map<std::string, std::string> every = {{"GRADE_MIGRATE_FULL_LOOK_EVERY", c.every}};
    if (c.run_first) {
      ASSERT_EQ(ToolRun(db, kAgent).Env(every).Run().exit_status, 0);
    }
    if (!c.change.empty()) db.Query(c.change);
    std::optional<ScopedLogin> login;
    if (!c.grants.empty()) login.emplace(db, "gm_cp", c.grants);
    const Rows before = Checksums(db);
    ProcessResult run = ToolRun(db, kAgent)
                            .Args({"--check"})
                            .Env(every)
                            .Env(login ? login->Env() : std::map<std::string, std::string>{})
                            .Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    const std::regex line =
        LinePattern(c.line, {{"<T>", "[0-9]+ m?s"},
                             {"<db>", db.name()},
                             {"<user>", login ? login->user() : ""},
                             {"<host>", "[^']+"},
                             {"<past>", PastLastRow(db, kAgent)},
                             {"<at>", "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"}});
    const std::vector<std::string> lines = Lines(run);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_match(l, line); }),
              1)
        << c.line << "\n"
        << run.out;
    EXPECT_EQ(Checksums(db), before);
  }
}

// The statement that the warning gives is the one that mends it.
TEST(CheckCheckpointTest, TheGrantThatTheWarningGivesMendsIt) {
  TestDatabase db;
  AddMatches(db, kAgent, {2});
  ScopedLogin login(db, "gm_cp",
                    {"grant select on <db>.player_grade to <user>",
                     "grant select, insert on <db>.ct_grade_core to <user>"});
  auto check = [&] {
    return Lines(ToolRun(db, kAgent).Args({"--check"}).Env(kKeepCheckpoint).Env(login.Env()).Run());
  };
  const std::string kGrant = "; grant with: ";
  const std::vector<std::string> before = check();
  auto warning = std::find_if(before.begin(), before.end(), [&](const std::string& line) {
    return line.rfind("warning checkpoint: ", 0) == 0 && line.find(kGrant) != std::string::npos;
  });
  ASSERT_NE(warning, before.end()) << ::testing::PrintToString(before);
  db.Query(warning->substr(warning->find(kGrant) + kGrant.size()));
  const std::vector<std::string> after = check();
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& line) {
                            return line.rfind(
                                       "ok checkpoint: kept in grade_migrate_checkpoint, "
                                       "none yet: ",
                                       0) == 0;
                          }),
            1)
      << ::testing::PrintToString(after);
}

}  // namespace
}  // namespace grade_migrate::testing
