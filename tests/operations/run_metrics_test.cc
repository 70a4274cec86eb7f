// The metrics file: its text, the last success read back, its replacement
// on disk, and the docs that show it.
#include "driver/run_metrics.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "operations/run_metrics_fixtures.h"
#include "support/scoped_locale.h"
#include "support/scratch_folder.h"

namespace grade_migrate {
namespace {

using ::grade_migrate::testing::ScopedLocale;
using ::grade_migrate::testing::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// The success time is an argument of its own, not the outcome's end: this run failed at
// 1715000000.25, and the text gives 1714990000.500. Times have three decimals, so 4 ms are 0.004.
TEST(MetricsTextTest, GivesEveryMetricWithHelpTypeAndTheAgentsLabel) {
  // Numbers with "." even where the locale writes a decimal comma.
  ScopedLocale locale("fi_FI.UTF-8");
  // Without the switch to a decimal comma, the test could pass without proving anything.
  ASSERT_TRUE(locale.switched());
  EXPECT_EQ(MetricsText(Outcome("1JUK", 1), 1714990000.5),
            "# HELP grade_migrate_last_run_rows_copied Rows the last run copied into "
            "ct_grade_core.\n"
            "# TYPE grade_migrate_last_run_rows_copied gauge\n"
            "grade_migrate_last_run_rows_copied{agent=\"1JUK\"} 2417\n"
            "# HELP grade_migrate_last_run_source_rows Rows of the agent in player_grade when "
            "the last run ended its passes, copied or not; 0 for an agent that has none, such as a "
            "misspelt one.\n"
            "# TYPE grade_migrate_last_run_source_rows gauge\n"
            "grade_migrate_last_run_source_rows{agent=\"1JUK\"} 83417\n"
            "# HELP grade_migrate_last_run_failed_passes Passes of the last run that failed.\n"
            "# TYPE grade_migrate_last_run_failed_passes gauge\n"
            "grade_migrate_last_run_failed_passes{agent=\"1JUK\"} 3\n"
            "# HELP grade_migrate_last_run_duration_seconds How long the last run took.\n"
            "# TYPE grade_migrate_last_run_duration_seconds gauge\n"
            "grade_migrate_last_run_duration_seconds{agent=\"1JUK\"} 3.512\n"
            "# HELP grade_migrate_last_run_stage_seconds Time the last run's passes spent in "
            "each stage. A pass's write, the decoding of the next batch and the reading of the "
            "one after it run side by side.\n"
            "# TYPE grade_migrate_last_run_stage_seconds gauge\n"
            "grade_migrate_last_run_stage_seconds{agent=\"1JUK\",stage=\"read\"} 1.500\n"
            "grade_migrate_last_run_stage_seconds{agent=\"1JUK\",stage=\"decode\"} 0.250\n"
            "grade_migrate_last_run_stage_seconds{agent=\"1JUK\",stage=\"write\"} 2.125\n"
            "grade_migrate_last_run_stage_seconds{agent=\"1JUK\",stage=\"wait\"} 0.004\n"
            "# HELP grade_migrate_last_run_exit_status Exit status of the last run: 0 when "
            "nothing was left to copy.\n"
            "# TYPE grade_migrate_last_run_exit_status gauge\n"
            "grade_migrate_last_run_exit_status{agent=\"1JUK\"} 1\n"
            "# HELP grade_migrate_last_success_timestamp_seconds When the last run that ended "
            "with status 0 ended, in seconds since the epoch; 0 when none did.\n"
            "# TYPE grade_migrate_last_success_timestamp_seconds gauge\n"
            "grade_migrate_last_success_timestamp_seconds{agent=\"1JUK\"} 1714990000.500\n");
}

// An unset count leaves out the sample together with its HELP and TYPE lines, which the search for
// the bare "source_rows" covers. A count of 0 is still written, so that an agent without rows
// differs from one not counted.
TEST(MetricsTextTest, LeavesOutTheSourceRowsWhenTheyWereNotCounted) {
  RunOutcome uncounted = Outcome("1JUK", 1);
  uncounted.totals.source_rows.reset();
  const std::string text = MetricsText(uncounted, 0);
  EXPECT_EQ(text.find("source_rows"), std::string::npos) << text;
  uncounted.totals.source_rows = 0;
  EXPECT_NE(
      MetricsText(uncounted, 0).find("grade_migrate_last_run_source_rows{agent=\"1JUK\"} 0\n"),
      std::string::npos);
}

// The README and the man page show a sample of every metric (a stage's of
// every stage) as the file writes it, and the operations guide's table lists
// every metric.
TEST(MetricsDocumentationTest, TheDocsShowEveryMetric) {
  const std::string readme = ScratchFolder::Read(GM_README_PATH);
  const std::string page = ScratchFolder::Read(GM_MAN_PAGE_PATH);
  const std::string guide = ScratchFolder::Read(GM_OPERATIONS_GUIDE_PATH);
  // An empty text stops the test here instead of failing for each metric below.
  ASSERT_NE(readme, "");
  ASSERT_NE(page, "");
  ASSERT_NE(guide, "");
  // The names come from the text the code writes, so a new metric is checked without a change
  // here. The dots are part of the agent's name, and the docs must show them.
  std::istringstream lines(MetricsText(Outcome("1JUK...", 0), 0));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# TYPE ", 0) == 0) {
      // The name starts after the 7 characters of "# TYPE " and ends at the next space, before the
      // word gauge.
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_NE(guide.find("| `" + name + "` |"), std::string::npos) << name;
    } else if (line[0] != '#') {
      // The value is cut off, so the docs may show other numbers. Cutting at the first space needs
      // an agent without one.
      const std::string sample = line.substr(0, line.find(' ')) + " ";
      EXPECT_NE(readme.find(sample), std::string::npos) << sample << "is missing from the README";
      EXPECT_NE(page.find(sample), std::string::npos) << sample << "is missing from the man page";
    }
  }
}

struct AgentCase {
  const char* name;
  std::string agent;
  std::string label;  // as the file writes it
};

// Backslash, quote and line feed are escaped, and valid UTF-8 stays as it is. In the last case
// 0xFF, and 0xC3 with no continuation byte after it, each become U+FFFD, the bytes EF BF BD. A
// letter from a to f in place of the z would be read as part of the \xC3 escape.
const AgentCase kAgents[] = {
    {"plain", "1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1", "1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1"},
    {"empty", "", ""},
    {"quote", "a\"b", "a\\\"b"},
    {"backslash", "a\\b", "a\\\\b"},
    {"line feed", "a\nb", "a\\nb"},
    {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"not UTF-8", "a\xFF\xC3z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
};

TEST(MetricsTextTest, EscapesTheAgentAsALabelValue) {
  for (const AgentCase& c : kAgents) {
    const std::string text = MetricsText(Outcome(c.agent, 0), 0);
    // The agent is the only label in one sample and the first of two in the other, so its closing
    // quote is checked before a brace and before a comma.
    for (const std::string& sample :
         {"grade_migrate_last_run_exit_status{agent=\"" + c.label + "\"} 0\n",
          "grade_migrate_last_run_stage_seconds{agent=\"" + c.label +
              "\",stage=\"wait\"} 0.004\n"}) {
      EXPECT_NE(text.find(sample), std::string::npos) << c.name << ": " << sample << "in:\n"
                                                      << text;
    }
  }
}

// The lookup takes the raw agent and has to find it as the file writes it, escapes and replaced
// bytes included. The .5 is exact both in binary and in three decimals, so the doubles can be
// compared for equality.
TEST(LastSuccessTimeTest, ReadsTheAgentsValueBack) {
  for (const AgentCase& c : kAgents) {
    EXPECT_EQ(LastSuccessTime(MetricsText(Outcome(c.agent, 0), 1714990000.5), c.agent),
              1714990000.5)
        << c.name;
  }
  const std::string line = "grade_migrate_last_success_timestamp_seconds{agent=\"a\"} ";
  struct Case {
    const char* name;
    std::string text;
    // No value means that the text tells no usable time for the agent, while 0 is a value, written
    // when no run has succeeded. A timestamp after a space is ignored, but "12x" is refused as a
    // whole.
    std::optional<double> value;
  } cases[] = {
      {"another agent's file", MetricsText(Outcome("b", 0), 12), std::nullopt},
      {"a longer agent's file", MetricsText(Outcome("ab", 0), 12), std::nullopt},
      {"no file", "", std::nullopt},
      {"no run succeeded yet", line + "0.000\n", 0},
      {"a sample with a timestamp", line + "12.5 1715000000000\n", 12.5},
      {"last line without a line end", "# TYPE x gauge\n" + line + "7", 7},
      {"not a number", line + "soon\n", std::nullopt},
      {"a number cut short", line + "12x\n", std::nullopt},
      {"negative", line + "-5\n", std::nullopt},
      {"not finite", line + "NaN\n", std::nullopt},
      {"infinite", line + "+Inf\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastSuccessTime(c.text, "a"), c.value) << c.name;
  }
}

TEST_F(WriteRunMetricsTest, WritesTheFileReadableByAll) {
  // Exit status 0 makes the end of this run the last success.
  WriteRunMetrics(Path(), Outcome("a", 0, 1715000000.25));
  EXPECT_EQ(Text(), MetricsText(Outcome("a", 0), 1715000000.25));
  struct stat status {};
  ASSERT_EQ(stat(Path().c_str(), &status), 0);
  // The mask drops the file type from st_mode and keeps the permissions: the owner writes, and all
  // can read.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(WriteRunMetricsTest, AFailedRunKeepsTheLastSuccessOfItsAgent) {
  struct Case {
    const char* name;
    std::string before;  // the file's text before the failed run; "-": no file
    double last_success;
  } cases[] = {
      {"after a success", MetricsText(Outcome("a", 0), 1714990000.5), 1714990000.5},
      {"after a failure that kept one", MetricsText(Outcome("a", 1), 1714000000), 1714000000},
      {"first run", "-", 0},
      {"another agent's file", MetricsText(Outcome("b", 0), 1714990000.5), 0},
      {"a damaged file", "grade_migrate_last_success_timestamp_se", 0},
  };
  for (const Case& c : cases) {
    // The file written for the case before would otherwise hand its last success to this one.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(Path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // WriteRunMetrics looks for it.
    if (c.before != "-") std::ofstream(Path()) << c.before;
    WriteRunMetrics(Path(), Outcome("a", 1, 1715000000.25));
    // The time expected is the old file's, not this run's end at 1715000000.25. Another agent's
    // text gives 0 and is replaced whole, so none of b's samples remain.
    EXPECT_EQ(Text(), MetricsText(Outcome("a", 1), c.last_success)) << c.name;
  }
}

TEST_F(WriteRunMetricsTest, AFileThatCannotBeWrittenThrowsAndLeavesNothing) {
  // A folder at this path makes the second case fail.
  std::filesystem::create_directory(Path());
  struct Case {
    const char* name;
    std::string path;
    std::errc error;
  } cases[] = {
      {"no such folder", Path() + "-missing/metrics.prom", std::errc::no_such_file_or_directory},
      {"a folder in its place", Path(), std::errc::is_a_directory},
      {"a file for a folder", "/dev/null/metrics.prom", std::errc::not_a_directory},
  };
  for (const Case& c : cases) {
    try {
      WriteRunMetrics(c.path, Outcome("a", 0));
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::system_error& failure) {
      // Two error codes are equal only within one category, so the exception has to carry the
      // generic category, as make_error_code does for std::errc.
      EXPECT_EQ(failure.code(), std::make_error_code(c.error)) << c.name;
      // Searching backwards from position 0 matches only at the start, which leaves the rest of
      // the message open.
      EXPECT_EQ(
          std::string(failure.what()).rfind("cannot write the metrics file '" + c.path + "'", 0),
          0u)
          << failure.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  // This throws if the folder has something in it, so it also shows that the failed writes put
  // nothing there.
  std::filesystem::remove(Path());
}

}  // namespace
}  // namespace grade_migrate
