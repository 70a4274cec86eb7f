// How a run ends other than with "the data source is empty!": asked to stop
// by SIGTERM or SIGINT, kept from its agent by another run, or after its
// bound on failed passes, with the line that tells where it stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <regex>

#include "integration/fault_fixtures.h"
#include "operations/signals.h"
#include "support/scoped_login.h"
#include "support/scratch_folder.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;

constexpr auto kRunLimit = seconds(60);

// The value of the metric name in a metrics file's text; none when it has
// no sample of it.
std::optional<std::string> Metric(const std::string& text, const std::string& name) {
  const std::regex sample("(^|\n)" + name + R"(\{agent="[^"]*"\} (\S+)\n)");
  std::smatch match;
  if (!std::regex_search(text, match, sample)) return std::nullopt;
  return match[2].str();
}

// A terminal's output without the progress line's drawings and erasures,
// "\r", a text and "erase to the end of the line": the console lines.
std::string WithoutProgress(const std::string& written) {
  static const std::regex kDrawing("\r[^\r\n\x1b]*\x1b\\[K");
  return std::regex_replace(written, kDrawing, "");
}

// 3000 rows of the agent, one a match, whose 1500th, in the second pass,
// is slow to insert; a folder for the metrics file and the log.
class StopTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    AddMatches(db(), kAgent, std::vector<int>(3000, 1));
  }

  // The tool for the agent, with the metrics file of the folder.
  ToolRun Tool() const {
    return ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_METRICS_FILE", metrics_path()}});
  }
  // Starts run and waits until its second pass is inside the slow insert.
  std::unique_ptr<Process> StartInSlowPass(const ToolRun& run) const {
    auto tool = run.Start();
    EXPECT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, kRunLimit))
        << "the run did not reach the slow row";
    return tool;
  }
  std::string metrics_path() const { return folder_ / "agent.prom"; }
  std::string Metrics() const { return ScratchFolder::Read(metrics_path()); }

  const ScratchFolder folder_;
};

TEST_F(StopTest, ASignalEndsTheRunAfterThePassUnderWay) {
  struct Case {
    const char* name;
    int signal;
    bool terminal;
    int status;
    std::string line;
  } cases[] = {
      {"SIGTERM into a log", SIGTERM, false, 143, "stopped by SIGTERM (success: 2000, failed: 0)"},
      {"SIGINT on a terminal", SIGINT, true, 130, "stopped by SIGINT (success: 2000, failed: 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from ct_grade_core; drop trigger if exists slow");
    SlowRow(db(), RowAt(1500), 2);
    ToolRun run = Tool();
    if (c.terminal) run.OnTerminal();
    auto tool = StartInSlowPass(run);
    ASSERT_TRUE(tool->Signal(c.signal));
    std::optional<ProcessResult> done = tool->WaitFor(kRunLimit);
    ASSERT_TRUE(done) << "the run does not stop";
    EXPECT_EQ(done->signal, 0);
    EXPECT_EQ(done->exit_status, c.status) << done->out;
    if (c.terminal) {
      // The progress line comes back after the last line, and is gone at the end.
      const size_t last = done->out.rfind(c.line + "\r\n");
      ASSERT_NE(last, std::string::npos) << ::testing::PrintToString(done->out);
      EXPECT_TRUE(std::regex_match(done->out.substr(last + c.line.size()),
                                   std::regex("\r\n\r[^\r\n\x1b]*\x1b\\[K\r\x1b\\[K")))
          << ::testing::PrintToString(done->out);
      done->out = WithoutProgress(done->out);
    }
    // The slow pass's rows are stored whole, and its line written.
    ExpectLines(*done, {"<summary 1000 0>", "<summary 2000 0>", c.line});
    EXPECT_EQ(CountCopies(db(), kAgent), (CopyCounts{3000, 2000, 1000, 0, 0, 0, 0}));
    const std::string metrics = Metrics();
    EXPECT_EQ(Metric(metrics, "grade_migrate_last_run_exit_status"), std::to_string(c.status))
        << metrics;
    EXPECT_EQ(Metric(metrics, "grade_migrate_last_run_rows_copied"), "2000");
  }
  ProcessResult rerun = Tool().Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

TEST_F(StopTest, ASecondSignalEndsTheProcessAtOnce) {
  SlowRow(db(), RowAt(1500), 30);
  auto tool = StartInSlowPass(Tool());
  ASSERT_TRUE(SignalTwice(*tool, SIGTERM)) << "the run does not take the first signal";
  std::optional<ProcessResult> done = tool->WaitFor(kRunLimit);
  ASSERT_TRUE(done) << "the run does not end";
  // Ended by the signal, inside the slow pass, before any line of it.
  EXPECT_EQ(done->signal, SIGTERM) << done->out;
  ExpectLines(*done, {"<summary 1000 0>"});
  EXPECT_EQ(Metrics(), "");

  for (const std::string& id : SessionsIn(db(), "User sleep")) db().Query("kill " + id);
  ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, kRunLimit));
  db().Query("drop trigger slow");
  ProcessResult rerun = Tool().Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// The run's login is locked and its sessions ended: every reconnect fails,
// after pauses of 0.5, 1, 2 s and so on.
TEST_F(StopTest, ASignalCutsThePauseBeforeAReconnectShort) {
  const ScopedLogin login(db(), "gm_stop", {"grant all on <db>.* to <user>"});
  SlowRow(db(), RowAt(1500), 30);
  const std::string log = folder_ / "run.log";
  std::map<std::string, std::string> env = login.Env();
  env["GRADE_MIGRATE_MAX_FAILED_PASSES"] = "20";
  auto tool = StartInSlowPass(Tool().Env(env).Stdout(Stream::File(log)));
  for (const char* host : {"%", "localhost"}) {
    db().Query("alter user " + SqlText(login.user()) + "@'" + host + "' account lock");
  }
  // All of the run's sessions: one inside the trigger shows the trigger's
  // definer as its user.
  for (const auto& session : Sessions(db())) db().Query("kill " + session.at(0));
  // The loss and two reconnects that failed; the next pause is 2 s.
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitUntil(
      [&] { return (lines = ConsoleLines(ScratchFolder::Read(log))).size() >= 4; }, kRunLimit))
      << ScratchFolder::Read(log);
  ASSERT_TRUE(tool->Signal(SIGTERM));
  std::optional<ProcessResult> done = tool->WaitFor(kRunLimit);
  ASSERT_TRUE(done) << "the run does not stop";
  EXPECT_EQ(done->exit_status, 143);
  // No reconnect after the signal: its pause ended the run.
  const std::string failed = std::to_string(lines.size() - 1);
  lines.push_back("stopped by SIGTERM (success: 1000, failed: " + failed + ")");
  EXPECT_EQ(ConsoleLines(ScratchFolder::Read(log)), lines);
  EXPECT_EQ(Metric(Metrics(), "grade_migrate_last_run_failed_passes"), failed);

  for (const char* host : {"%", "localhost"}) {
    db().Query("alter user " + SqlText(login.user()) + "@'" + host + "' account unlock");
  }
  ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, kRunLimit));
  db().Query("drop trigger slow");
  ProcessResult rerun = Tool().Env(login.Env()).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(3000));
}

// Another run holds the agent while it waits in its first pass for a table
// that a session holds.
TEST_F(StopTest, ARunKeptFromItsAgentEndsWithStatus75) {
  SqlSession holder(db());
  holder.Run("lock tables ct_grade_core write;");
  auto first = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return SessionsIn(db(), "Waiting for table metadata lock").size() == kSessionsWaitingPerRun;
      },
      kRunLimit))
      << "the first run did not reach its first pass";

  ProcessResult second = Tool().Run();
  EXPECT_EQ(second.exit_status, 75);
  // The line may name the holder after the text.
  const std::string refusal =
      "EDatabaseError: Another run for agent '" + std::string(kAgent) + "' is in progress";
  EXPECT_EQ(second.out.rfind(refusal, 0), 0u) << second.out;
  EXPECT_EQ(ConsoleLines(second.out).size(), 1u) << second.out;
  EXPECT_EQ(second.err, "");
  const std::string metrics = Metrics();
  EXPECT_EQ(Metric(metrics, "grade_migrate_last_run_exit_status"), "75") << metrics;
  EXPECT_EQ(Metric(metrics, "grade_migrate_last_run_rows_copied"), "0");

  holder.Run("unlock tables;");
  std::optional<ProcessResult> done = first->WaitFor(kRunLimit);
  ASSERT_TRUE(done) << "the first run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
}

using StopLineTest = DatabaseTest;

const std::regex kFailure("E[A-Za-z]+: .*");

// The lines of run with each failure line replaced by "failure".
std::vector<std::string> Lines(const ProcessResult& run) {
  std::vector<std::string> lines = ConsoleLines(run.out);
  for (std::string& line : lines) {
    if (std::regex_match(line, kFailure)) line = "failure";
  }
  return lines;
}

TEST_F(StopLineTest, GivesTheTotalsAndTheRowThatKeepsFailing) {
  using Fault = void (*)(const TestDatabase& db, const std::string& idx);
  const Fault refuse = [](const TestDatabase& db, const std::string& idx) { RefuseRow(db, idx); };
  struct Case {
    const char* name;
    int rows;
    int failing_place;  // of the row that fault spoils
    Fault fault;
    std::string bound;
    std::vector<std::string> lines;  // the stop line without its totals last
    std::string totals;              // with <idx> for the failing row's
  } cases[] = {
      // The second pass copies 499 rows before its failure, which no
      // summary line shows.
      {"a refused row after a full pass",
       1500,
       1500,
       refuse,
       "2",
       {"<summary 1000 0>", "failure", "failure", "failure",
        "stopped: 2 passes in a row failed without copying a row"},
       "(success: 1499, failed: 3, at idx <idx>)"},
      {"the first row refused, one pass",
       5,
       1,
       refuse,
       "1",
       {"failure", "stopped: 1 pass in a row failed without copying a row"},
       "(success: 0, failed: 1, at idx <idx>)"},
      {"game information that cannot be read",
       5,
       3,
       [](const TestDatabase& db, const std::string& idx) {
         db.Query("update player_grade set plgr_gameinfo1 = '{\"playerlist\":[#]}' where idx = " +
                  idx);
       },
       "1",
       {"failure", "failure", "stopped: 1 pass in a row failed without copying a row"},
       "(success: 2, failed: 2, at idx <idx>)"},
      // Last, as it takes the table away. A failure that is no row's names
      // none.
      {"a lost target table",
       5,
       1,
       [](const TestDatabase& db, const std::string&) {
         db.Query("rename table ct_grade_core to lost");
       },
       "1",
       {"failure", "stopped: 1 pass in a row failed without copying a row"},
       "(success: 0, failed: 1)"},
  };
  const ScratchFolder folder;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query(
        "drop trigger if exists refuse; delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), kAgent, std::vector<int>(c.rows, 1));
    const std::string idx = db().Value(RowAt(c.failing_place));
    c.fault(db(), idx);
    ProcessResult run = ToolRun(db(), kAgent)
                            .Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", c.bound},
                                  {"GRADE_MIGRATE_METRICS_FILE", folder / "agent.prom"}})
                            .Run();
    EXPECT_EQ(run.exit_status, 1);
    c.lines.back() += " " + std::regex_replace(c.totals, std::regex("<idx>"), idx);
    std::vector<std::string> lines = Lines(run);
    ASSERT_EQ(lines.size(), c.lines.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (c.lines[i].rfind("<summary ", 0) != 0) {
        EXPECT_EQ(lines[i], c.lines[i]) << run.out;
      }
    }
    // The metrics count the rows that the stop line does.
    std::smatch success;
    ASSERT_TRUE(std::regex_search(lines.back(), success, std::regex("success: (\\d+)")));
    EXPECT_EQ(
        Metric(ScratchFolder::Read(folder / "agent.prom"), "grade_migrate_last_run_rows_copied"),
        success[1].str());
  }
}

}  // namespace
}  // namespace grade_migrate::testing
