// The settings as --help and the man page show them.
#include "driver/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "db/session/settings_reader.h"
#include "migration_settings.h"

namespace grade_migrate {
namespace {

// Every variable that ReadMigrationSettings and ReadMetricsSettings ask for.
std::set<std::string> VariablesRead() {
  std::set<std::string> names;
  const EnvironmentLookup lookup = [&names](const std::string& name) -> std::optional<std::string> {
    names.insert(name);
    if (name == "GRADE_MIGRATE_AGENT") return "a1";
    if (name == "GRADE_MIGRATE_METRICS_FILE") return "a1.prom";
    return std::nullopt;
  };
  ReadMigrationSettings(lookup);
  ReadMetricsSettings(lookup);
  return names;
}

// The built-in values that the texts must show, taken from MigrationSettings.
std::vector<std::pair<std::string, std::string>> BuiltInValues() {
  const MigrationSettings defaults;
  return {{"GRADE_MIGRATE_PROVIDER", defaults.provider},
          {"GRADE_MIGRATE_DSN", defaults.dsn},
          {"GRADE_MIGRATE_DESCRIPTION", defaults.description},
          {"GRADE_MIGRATE_SERVER", defaults.server},
          {"GRADE_MIGRATE_UID", defaults.uid},
          {"GRADE_MIGRATE_DATABASE", defaults.database},
          {"GRADE_MIGRATE_PORT", defaults.port},
          {"GRADE_MIGRATE_MAX_FAILED_PASSES", std::to_string(defaults.max_failed_passes)},
          {"GRADE_MIGRATE_CONNECTIONS", std::to_string(defaults.connections)},
          {"GRADE_MIGRATE_PAUSE_MS", std::to_string(defaults.pause_ms)}};
}

std::string ReadWhole(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The man page's entry for a variable under ENVIRONMENT: from its ".B NAME"
// tag to the next tag or section; empty when there is none.
std::string ManPageEntry(const std::string& page, const std::string& name) {
  const std::string tag = ".TP\n.B " + name + "\n";
  const size_t start = page.find(tag, page.find("\n.SH ENVIRONMENT\n"));
  if (start == std::string::npos) return "";
  const size_t end = std::min(page.find("\n.TP", start), page.find("\n.SH", start));
  return page.substr(start + tag.size(), end - start - tag.size());
}

// The row of the README's table of settings for a variable; empty when none.
std::string ReadmeRow(const std::string& readme, const std::string& name) {
  const size_t start = readme.find("\n| `" + name + "` | ");
  if (start == std::string::npos) return "";
  return readme.substr(start + 1, readme.find('\n', start + 1) - start - 1);
}

// The usage text's line (and continuation) for a variable; empty when none.
std::string UsageEntry(const std::string& usage, const std::string& name) {
  const size_t start = usage.find("\n  " + name + " ");
  if (start == std::string::npos) return "";
  size_t end = usage.find('\n', start + 1);
  while (usage.compare(end + 1, 4, "    ") == 0) end = usage.find('\n', end + 1);
  return usage.substr(start + 1, end - start - 1);
}

TEST(SettingsDocumentationTest, HelpTheManPageAndTheReadmeShowEverySettingWithItsValue) {
  const std::string usage = UsageText();
  const std::string page = ReadWhole(GM_MAN_PAGE_PATH);
  ASSERT_FALSE(page.empty()) << GM_MAN_PAGE_PATH;
  const std::string readme = ReadWhole(GM_README_PATH);
  ASSERT_FALSE(readme.empty()) << GM_README_PATH;
  const std::set<std::string> names = VariablesRead();
  ASSERT_TRUE(names.count("GRADE_MIGRATE_PWD_FILE"));
  ASSERT_TRUE(names.count("GRADE_MIGRATE_METRICS_FILE"));
  for (const std::string& name : names) {
    EXPECT_NE(UsageEntry(usage, name), "") << name << " is missing from --help";
    EXPECT_NE(ManPageEntry(page, name), "") << name << " is missing from the man page";
    EXPECT_NE(ReadmeRow(readme, name), "") << name << " is missing from the README";
  }
  for (const auto& [name, value] : BuiltInValues()) {
    EXPECT_NE(UsageEntry(usage, name).find("(default: " + value + ")"), std::string::npos)
        << UsageEntry(usage, name);
    EXPECT_NE(ManPageEntry(page, name).find(value), std::string::npos) << name << ":\n"
                                                                       << ManPageEntry(page, name);
    EXPECT_NE(ReadmeRow(readme, name).find("| `" + value + "` |"), std::string::npos)
        << ReadmeRow(readme, name);
  }
}

TEST(UsageTextTest, FitsAnEightyColumnTerminal) {
  std::istringstream lines(UsageText());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace grade_migrate
