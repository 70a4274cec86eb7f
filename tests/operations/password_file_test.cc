// The password from GRADE_MIGRATE_PWD_FILE, and the settings that refuse it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "db/session/settings_reader.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Reads the settings from env, with an agent unless env names one, and
// password files in a folder of the test's own.
class PasswordFileTest : public ::testing::Test {
 protected:
  PasswordFileTest() {
    char pattern[] = "/tmp/gm_password_XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~PasswordFileTest() override { std::filesystem::remove_all(folder_); }

  // Writes text to a new file of the folder; its path.
  std::string File(const std::string& text) {
    const std::string path = folder_ + "/password" + std::to_string(++files_);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& folder() const { return folder_; }

  static MigrationSettings Read(std::map<std::string, std::string> env) {
    env.try_emplace("GRADE_MIGRATE_AGENT", "a1");
    return ReadMigrationSettings([env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  }

 private:
  std::string folder_;
  int files_ = 0;
};

TEST_F(PasswordFileTest, ThePasswordIsTheFirstLineWithoutItsLineEnd) {
  struct Case {
    std::string text;
    std::string password;
  } cases[] = {
      {"s3cr3t\n", "s3cr3t"},
      {"s3cr3t", "s3cr3t"},
      {"s3cr3t\r\n", "s3cr3t"},
      {"first\nsecond\n", "first"},
      {"", ""},
      {"\n", ""},
      {" spaces kept ;{}=\"'\t\n", " spaces kept ;{}=\"'\t"},
      {"p\rq\n", "p\rq"},
      {std::string(1000, 'x') + "\ny", std::string(1000, 'x')},
      {"caf\xC3\xA9\n", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Read({{"GRADE_MIGRATE_PWD_FILE", File(c.text)}}).pwd, c.password);
  }
}

TEST_F(PasswordFileTest, RefusesTwoPasswordsAndFilesThatCannotBeRead) {
  const std::string file = File("s3cr3t\n");
  const std::string both =
      "GRADE_MIGRATE_PWD and GRADE_MIGRATE_PWD_FILE are both set: give the password in only one "
      "of them";
  const std::string unreadable = "GRADE_MIGRATE_PWD_FILE names a file that cannot be read: '";
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{{"GRADE_MIGRATE_PWD", "other"}, {"GRADE_MIGRATE_PWD_FILE", file}}, both},
      {{{"GRADE_MIGRATE_PWD", ""}, {"GRADE_MIGRATE_PWD_FILE", file}}, both},
      {{{"GRADE_MIGRATE_PWD_FILE", folder() + "/missing"}},
       unreadable + folder() + "/missing': No such file or directory"},
      {{{"GRADE_MIGRATE_PWD_FILE", folder()}}, unreadable + folder() + "': Is a directory"},
      {{{"GRADE_MIGRATE_PWD_FILE", ""}}, unreadable + "': No such file or directory"},
      // The other settings are checked first: no file is read for a run
      // that cannot start.
      {{{"GRADE_MIGRATE_AGENT", ""}, {"GRADE_MIGRATE_PWD_FILE", folder() + "/missing"}},
       "GRADE_MIGRATE_AGENT is empty: name the agent whose rows to copy"},
  };
  for (const Case& c : cases) {
    try {
      Read(c.env);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ESettingsError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace grade_migrate
