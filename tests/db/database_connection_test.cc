/*
 * Pins the exact connection string built from the settings, then parses it back to show that
 * special characters in a password stay inside that password.
 */
#include "db/session/database_connection.h"

#include <gtest/gtest.h>

#include "platform/ado_connection.h"

namespace grade_migrate {
namespace {

TEST(BuildConnectionStringTest, LaysOutTheBuiltInSettings) {
  MigrationSettings settings;
  settings.pwd = "secret123";
  EXPECT_EQ(BuildConnectionString(settings),
            "Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=;"
            "Extended Properties=\"DSN=locale_game_db;DESCRIPTION=locale_game_db;"
            "SERVER=127.0.0.1;UID=root;PWD=secret123;DATABASE=game_db;PORT=3309\";"
            "Initial Catalog=");
}

TEST(BuildConnectionStringTest, QuotesValuesSoEveryAttributeSurvives) {
  // odbc_value is the password as it stands once the outer quoting of Extended Properties is
  // undone, with the inner braces still on. Within braces a closing brace is doubled, so x}y
  // becomes {x}}y}, while an opening one stays single.
  struct Case {
    const char* pwd;
    const char* odbc_value;
  } cases[] = {
      {"a;b", "{a;b}"},       {"x}y", "{x}}y}"},  {"{z", "{{z}"},
      {"q\"uote", "q\"uote"}, {"plain", "plain"},
  };
  for (const Case& c : cases) {
    MigrationSettings settings;
    settings.pwd = c.pwd;
    auto pairs = ParseConnectionString(BuildConnectionString(settings));
    EXPECT_EQ(pairs["extended properties"],
              std::string("DSN=locale_game_db;DESCRIPTION=locale_game_db;SERVER=127.0.0.1;"
                          "UID=root;PWD=") +
                  c.odbc_value + ";DATABASE=game_db;PORT=3309")
        << c.pwd;
    EXPECT_EQ(pairs["provider"], "MSDASQL.1");
    EXPECT_EQ(pairs["initial catalog"], "");
  }
}

}  // namespace
}  // namespace grade_migrate
