// Which lines of SHOW GRANTS give a privilege on a table of a database.
#include "db/check/grants.h"

#include <gtest/gtest.h>

namespace grade_migrate {
namespace {

// A grant counts only if both halves match: the privilege by its whole name, so CREATE VIEW is no
// CREATE, and the target by database and table. ALL PRIVILEGES covers CREATE, USAGE does not, and
// grants of a role or of PROXY name no table and give nothing here.
TEST(GrantGivesTest, ReadsThePrivilegesAndTheTargetOfAGrant) {
  // In a C++ literal \\_ is the two characters \_, an escaped underscore that stands only for
  // itself: game_db matches and gameXdb does not. A doubled backtick inside a name is one
  // backtick. The column list in SELECT (claim_key, holder), ALTER has a comma of its own, which
  // must not split the list of privileges.
  struct Case {
    const char* grant;
    const char* privilege;
    const char* database;
    const char* table;
    bool gives;
  } cases[] = {
      {"GRANT ALL PRIVILEGES ON *.* TO `root`@`localhost` WITH GRANT OPTION", "CREATE", "game_db",
       "grade_migrate_claim", true},
      {"GRANT SELECT, CREATE ON `game_db`.* TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim",
       true},
      {"GRANT SELECT, INSERT ON `game_db`.* TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim",
       false},
      {"GRANT CREATE VIEW, CREATE ROUTINE ON `game_db`.* TO `u`@`%`", "CREATE", "game_db",
       "grade_migrate_claim", false},
      {"GRANT USAGE ON *.* TO `u`@`%` IDENTIFIED BY PASSWORD '*D8'", "CREATE", "game_db",
       "grade_migrate_claim", false},
      {"GRANT CREATE ON `other`.* TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim", false},
      // Database names of grants are patterns.
      {"GRANT CREATE ON `game%`.* TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim", true},
      {"GRANT CREATE ON `game\\_db`.* TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim",
       true},
      {"GRANT CREATE ON `game\\_db`.* TO `u`@`%`", "CREATE", "gameXdb", "grade_migrate_claim",
       false},
      {"GRANT CREATE ON `we``ird`.* TO `u`@`%`", "CREATE", "we`ird", "grade_migrate_claim", true},
      {"GRANT ALTER ON `game_db`.`grade_migrate_claim` TO `u`@`%`", "ALTER", "game_db",
       "grade_migrate_claim", true},
      {"GRANT ALTER ON `game_db`.`ct_grade_core` TO `u`@`%`", "ALTER", "game_db",
       "grade_migrate_claim", false},
      {"GRANT SELECT (claim_key, holder), ALTER ON `game_db`.`grade_migrate_claim` TO `u`@`%`",
       "ALTER", "game_db", "grade_migrate_claim", true},
      {"GRANT `r_claim` TO `u`@`%`", "CREATE", "game_db", "grade_migrate_claim", false},
      {"GRANT PROXY ON ''@'%' TO 'root'@'localhost' WITH GRANT OPTION", "CREATE", "game_db",
       "grade_migrate_claim", false},
  };
  for (const Case& c : cases) {
    // The message prints the case, as one test runs them all.
    EXPECT_EQ(GrantGives(c.grant, c.privilege, c.database, c.table), c.gives)
        << c.grant << " / " << c.privilege << " on " << c.database << "." << c.table;
  }
}

}  // namespace
}  // namespace grade_migrate
