// The metrics file that GRADE_MIGRATE_METRICS_FILE names, after runs of the
// built tool against the server: a good run, failed ones, the agent's rows,
// none asked for, a file that cannot be written, a link and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>

#include "integration/fault_fixtures.h"
#include "support/scratch_folder.h"

namespace grade_migrate::testing {
namespace {

// The key of a sample in Samples: the metric's name, and its stage for one
// labelled with a stage.
std::string SampleKey(const std::string& name, const std::string& stage = "") {
  return stage.empty() ? name : name + "{stage=\"" + stage + "\"}";
}

std::string StageSample(std::string_view stage) {
  return SampleKey("grade_migrate_last_run_stage_seconds", std::string(stage));
}

const std::string_view kStages[] = {"read", "decode", "write", "wait"};

// The samples of a metrics file by SampleKey. Fails the test for a line that
// is none of HELP, TYPE and a sample labelled agent="label" (and a stage),
// and for a sample whose HELP or gauge TYPE line does not come before it.
std::map<std::string, double> Samples(const std::string& text, const std::string& label) {
  static const std::regex kHelp(R"(# HELP (grade_migrate_[a-z_]+) \S.*)");
  static const std::regex kType(R"(# TYPE (grade_migrate_[a-z_]+) gauge)");
  static const std::regex kSample(
      R"re((grade_migrate_[a-z_]+)\{agent="(.*?)"(,stage="([a-z]+)")?\} (\S+))re");
  std::map<std::string, double> samples;
  std::string helped, typed;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kHelp)) {
      helped = match[1];
    } else if (std::regex_match(line, match, kType)) {
      EXPECT_EQ(match[1], helped) << line;
      typed = match[1];
    } else if (std::regex_match(line, match, kSample)) {
      EXPECT_EQ(match[1], typed) << line;
      EXPECT_EQ(match[2], label) << line;
      const std::string value = match[5];
      double number = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      EXPECT_TRUE(error == std::errc() && end == value.data() + value.size()) << line;
      EXPECT_TRUE(samples.emplace(SampleKey(match[1], match[4]), number).second)
          << "twice: " << line;
    } else {
      ADD_FAILURE() << "not a metrics line: " << line;
    }
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return samples;
}

// The stage times of a run: one sample a stage, none negative or longer than
// the run, and decode + wait, spent one after the other by the passes, within
// it (each to the millisecond).
void ExpectStageTimes(const std::map<std::string, double>& samples) {
  const auto duration = samples.find("grade_migrate_last_run_duration_seconds");
  ASSERT_NE(duration, samples.end());
  double passes = 0;
  for (std::string_view stage : kStages) {
    const auto sample = samples.find(StageSample(stage));
    ASSERT_NE(sample, samples.end()) << stage;
    EXPECT_GE(sample->second, 0) << stage;
    EXPECT_LE(sample->second, duration->second + 0.001) << stage;
    if (stage == "decode" || stage == "wait") passes += sample->second;
  }
  EXPECT_LE(passes, duration->second + 0.002);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Five source rows of the agent, the last of which the server refuses until
// the trigger is dropped, and a folder for the metrics file.
class MetricsRunTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    AddMatches(db(), kAgent, {1, 1, 1, 1, 1});
    RefuseRow(db(), "(select max(idx) from player_grade)");
  }

  // Runs the tool with the metrics file at path and env on top.
  ProcessResult Run(const std::string& path, std::map<std::string, std::string> env = {}) const {
    env["GRADE_MIGRATE_METRICS_FILE"] = path;
    env.try_emplace("GRADE_MIGRATE_MAX_FAILED_PASSES", "2");
    return ToolRun(db(), kAgent).Env(env).Run();
  }

  const ScratchFolder folder_;
};

TEST_F(MetricsRunTest, EveryRunLeavesItsFiguresAndTheLastSuccessStays) {
  const std::string path = folder_ / "grade_migrate.prom";
  // Four rows copied, then the refused row fails three passes in all.
  ProcessResult failed = Run(path);
  ASSERT_EQ(failed.exit_status, 1) << failed.out;
  std::map<std::string, double> samples = Samples(ScratchFolder::Read(path), kAgent);
  ExpectStageTimes(samples);
  std::map<std::string, double> expected = {
      {"grade_migrate_last_run_rows_copied", 4},
      {"grade_migrate_last_run_source_rows", 5},
      {"grade_migrate_last_run_failed_passes", 3},
      {"grade_migrate_last_run_duration_seconds",
       samples["grade_migrate_last_run_duration_seconds"]},
      {"grade_migrate_last_run_exit_status", 1},
      {"grade_migrate_last_success_timestamp_seconds", 0},
  };
  for (std::string_view stage : kStages) {
    expected[StageSample(stage)] = samples[StageSample(stage)];
  }
  EXPECT_EQ(samples, expected);

  db().Query("drop trigger refuse");
  const double before = Now();
  ProcessResult good = Run(path);
  const double after = Now();
  ASSERT_EQ(good.exit_status, 0) << good.out;
  EXPECT_EQ(good.err, "");
  samples = Samples(ScratchFolder::Read(path), kAgent);
  EXPECT_EQ(samples["grade_migrate_last_run_rows_copied"], 1);
  EXPECT_EQ(samples["grade_migrate_last_run_failed_passes"], 0);
  EXPECT_EQ(samples["grade_migrate_last_run_exit_status"], 0);
  EXPECT_GT(samples["grade_migrate_last_run_duration_seconds"], 0);
  EXPECT_LE(samples["grade_migrate_last_run_duration_seconds"], after - before + 0.001);
  ExpectStageTimes(samples);
  const double last_success = samples["grade_migrate_last_success_timestamp_seconds"];
  EXPECT_GE(last_success, before - 0.001);
  EXPECT_LE(last_success, after + 0.001);

  // Runs that fail after it, connected or refused before connecting, keep
  // its time.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"a lost table", {}},
      {"a bad setting", {{"GRADE_MIGRATE_PORT", "none"}}},
  };
  db().Query("rename table ct_grade_core to lost");
  for (const Case& c : cases) {
    ProcessResult run = Run(path, c.env);
    EXPECT_EQ(run.exit_status, 1) << c.name << ": " << run.out;
    samples = Samples(ScratchFolder::Read(path), kAgent);
    EXPECT_EQ(samples["grade_migrate_last_run_rows_copied"], 0) << c.name;
    EXPECT_EQ(samples["grade_migrate_last_run_exit_status"], 1) << c.name;
    EXPECT_EQ(samples["grade_migrate_last_success_timestamp_seconds"], last_success) << c.name;
  }
}

// Counted by the first look at all the agent's rows; left out where the count
// fails, and where the run looks from the checkpoint.
TEST_F(MetricsRunTest, TheSourceRowsAreTheAgentsRows) {
  const std::map<std::string, std::string> keep = {{"GRADE_MIGRATE_FULL_LOOK_EVERY", "1h"}};
  db().Query("drop trigger refuse");
  AddMatches(db(), "OTHER", {3});
  const std::string path = folder_ / "grade_migrate.prom";
  struct Case {
    const char* name;
    std::string agent;
    const char* change;  // SQL run before the run
    int status;
    std::optional<double> rows;
    std::map<std::string, std::string> env = {};
    std::vector<std::string> args = {};
  } cases[] = {
      {"the agent", kAgent, "", 0, 5},
      {"an agent given wrong", "AGENT-TYPO", "", 0, 0},
      {"the first run keeping a checkpoint", kAgent, "", 0, 5, keep},
      {"a run from the checkpoint", kAgent, "", 0, std::nullopt, keep},
      {"a run from the checkpoint with --full", kAgent, "", 0, 5, keep, {"--full"}},
      {"a lost source table", kAgent, "rename table player_grade to lost", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.change != '\0') db().Query(c.change);
    ProcessResult run = ToolRun(db(), c.agent)
                            .Env({{"GRADE_MIGRATE_METRICS_FILE", path}})
                            .Env(c.env)
                            .Args(c.args)
                            .Run();
    EXPECT_EQ(run.exit_status, c.status) << run.out;
    const std::map<std::string, double> samples = Samples(ScratchFolder::Read(path), c.agent);
    const auto rows = samples.find("grade_migrate_last_run_source_rows");
    EXPECT_EQ(rows == samples.end() ? std::nullopt : std::optional<double>(rows->second), c.rows);
  }
}

TEST_F(MetricsRunTest, WithoutTheVariableNoFileIsWritten) {
  const std::string path = folder_ / "grade_migrate.prom";
  ASSERT_EQ(Run(path).exit_status, 1);
  const std::string before = ScratchFolder::Read(path);
  ASSERT_NE(before, "");
  db().Query("drop trigger refuse");
  ProcessResult run = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ScratchFolder::Read(path), before);
}

// The copy's exit status stands; the file's failure goes to standard error.
TEST_F(MetricsRunTest, AFileThatCannotBeWrittenIsReportedAndTheStatusStands) {
  const std::string path = folder_ / "missing/grade_migrate.prom";
  const std::string report =
      "grade-migrate: GRADE_MIGRATE_METRICS_FILE: cannot write the "
      "metrics file '" +
      path + "': No such file or directory\n";
  ProcessResult failed = Run(path);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, report);
  db().Query("drop trigger refuse");
  ProcessResult good = Run(path);
  EXPECT_EQ(good.exit_status, 0);
  ExpectLines(good, {"<summary 1 0>", "the data source is empty!"});
  EXPECT_EQ(good.err, report);
}

// A link is followed, one that names no file yet too, and stays a link; a
// FIFO is left alone and reported, and the status stands.
TEST_F(MetricsRunTest, ALinkIsFollowedAndAFifoStays) {
  db().Query("drop trigger refuse");
  const std::string link = folder_ / "link.prom";
  std::filesystem::create_symlink("grade_migrate.prom", link);
  ProcessResult linked = Run(link);
  EXPECT_EQ(linked.exit_status, 0) << linked.out;
  EXPECT_EQ(linked.err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const std::map<std::string, double> samples =
      Samples(ScratchFolder::Read(folder_ / "grade_migrate.prom"), kAgent);
  EXPECT_EQ(samples.at("grade_migrate_last_run_rows_copied"), 5);

  const std::string fifo = folder_ / "fifo.prom";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ProcessResult run = Run(fifo);
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(run.err, "grade-migrate: GRADE_MIGRATE_METRICS_FILE: cannot write the metrics file '" +
                         fifo + "': not a regular file\n");
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace grade_migrate::testing
