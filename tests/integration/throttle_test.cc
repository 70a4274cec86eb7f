// What holds a run's passes back: the pause after each pass, the wait while
// the server's status is above a bound of GRADE_MIGRATE_MAX_LOAD, and the
// rule for a Galera node's flow control.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include "db/session/server_load.h"
#include "integration/fault_fixtures.h"
#include "support/scratch_folder.h"
#include "support/sql_session.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;

constexpr auto kLimit = seconds(120);

LoadReading Reading(std::vector<std::string> values, std::optional<int64_t> paused_ns) {
  LoadReading reading;
  for (std::string& text : values) reading.values.push_back({text, std::stod(text)});
  reading.paused_ns = paused_ns;
  return reading;
}

TEST(LoadExcessTest, NamesEachBoundAboveItsLimitAndFlowControlThatPausedTheNode) {
  const std::vector<LoadBound> bounds = {{"Threads_running", 40}, {"Threads_connected", 300}};
  struct Case {
    const char* name;
    LoadReading now;
    std::optional<LoadReading> before;
    const char* excess;
  } cases[] = {
      {"below", Reading({"12", "100"}, std::nullopt), std::nullopt, ""},
      {"at the bounds", Reading({"40", "300"}, std::nullopt), std::nullopt, ""},
      {"one above", Reading({"57", "300"}, std::nullopt), std::nullopt, "Threads_running 57 > 40"},
      {"a fraction above", Reading({"40.5", "0"}, std::nullopt), std::nullopt,
       "Threads_running 40.5 > 40"},
      {"both above", Reading({"41", "301"}, std::nullopt), std::nullopt,
       "Threads_running 41 > 40, Threads_connected 301 > 300"},
      {"flow control since the last look", Reading({"1", "1"}, 5'000'000'000),
       Reading({"1", "1"}, 4'188'000'000),
       "flow control paused the node for 812 ms since the last look"},
      {"a pause shorter than a millisecond", Reading({"1", "1"}, 10), Reading({"1", "1"}, 9),
       "flow control paused the node for 1 ms since the last look"},
      {"no pause since the last look", Reading({"1", "1"}, 5'000'000'000),
       Reading({"1", "1"}, 5'000'000'000), ""},
      // Another server after a reconnect, or one restarted.
      {"fewer paused than at the last look", Reading({"1", "1"}, 10), Reading({"1", "1"}, 20), ""},
      {"the first look", Reading({"1", "1"}, 5'000'000'000), std::nullopt, ""},
      {"no Galera node", Reading({"1", "1"}, std::nullopt), Reading({"1", "1"}, std::nullopt), ""},
      {"above and in flow control", Reading({"50", "1"}, 2'000'000), Reading({"1", "1"}, 0),
       "Threads_running 50 > 40, flow control paused the node for 2 ms since the last look"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadExcess(bounds, c.now, c.before), c.excess) << c.name;
  }
}

// Rows for three passes and a fourth that finds none: matches of five,
// which passes of 1000 rows never split.
constexpr int kRows = 2500;

void AddRows(const TestDatabase& db) { AddMatches(db, kAgent, std::vector<int>(kRows / 5, 5)); }

using ThrottleTest = DatabaseTest;

// Sessions on db that each run a long sleep() until released, and keep the
// server's Threads_running at their number and more meanwhile.
class HeldLoad {
 public:
  HeldLoad(const TestDatabase& db, size_t sessions) : db_(db) {
    for (size_t i = 0; i < sessions; ++i) sessions_.push_back(std::make_unique<SqlSession>(db));
    for (auto& session : sessions_) {
      threads_.emplace_back([&session = *session] {
        try {
          session.Run("select sleep(600);");
        } catch (const std::runtime_error&) {
          // Ended by Release.
        }
      });
    }
    EXPECT_TRUE(WaitUntil([&] { return SessionsIn(db_, "User sleep").size() == sessions; }, kLimit))
        << "the sessions did not all start to sleep";
  }
  ~HeldLoad() { Release(); }
  HeldLoad(const HeldLoad&) = delete;
  HeldLoad& operator=(const HeldLoad&) = delete;

  void Release() {
    for (const std::string& id : SessionsIn(db_, "User sleep")) db_.Query("kill query " + id);
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  const TestDatabase& db_;
  std::vector<std::unique_ptr<SqlSession>> sessions_;
  std::vector<std::thread> threads_;
};

TEST_F(ThrottleTest, ARunWaitsWhileTheServerIsAboveItsBoundThenCopiesEveryRowOnce) {
  // Well above the bound, which leaves room for the threads of the tests
  // that share the server.
  constexpr size_t kSleepers = 12;
  static const std::regex kWaiting(
      R"(\d{4}-\d\d-\d\d \d\d(.)\d\d\1\d\d---->waiting: Threads_running (\d+) > 8)");
  static const std::regex kSummary(R"(.*---->success: \d+, failed: 0)");
  struct Case {
    const char* name;
    bool on_terminal;
  } cases[] = {{"into a log", false}, {"on a terminal", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddRows(db());
    ScratchFolder folder;
    const std::string log = folder / "run.log";
    HeldLoad load(db(), kSleepers);
    ToolRun run(db(), kAgent);
    run.Env({{"GRADE_MIGRATE_MAX_LOAD", "Threads_connected=100000,Threads_running=8"}});
    // Standard error alone on the terminal, for the progress line.
    if (c.on_terminal) run.OnTerminal().Under({"sh", "-c", "exec \"$@\" >'" + log + "'", "sh"});
    if (!c.on_terminal) run.Stdout(Stream::File(log));
    auto tool = run.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return ScratchFolder::Read(log).find("waiting") != std::string::npos; }, kLimit))
        << "the run did not wait: " << ScratchFolder::Read(log);
    // Some looks at the server while the load stays: one line tells the wait.
    std::this_thread::sleep_for(seconds(3));
    EXPECT_TRUE(tool->Running());
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0") << "a pass went on";
    load.Release();

    std::optional<ProcessResult> done = tool->WaitFor(kLimit);
    ASSERT_TRUE(done) << "the run hangs";
    EXPECT_EQ(done->exit_status, 0) << ScratchFolder::Read(log);
    std::vector<std::string> lines = ConsoleLines(ScratchFolder::Read(log));
    ASSERT_GE(lines.size(), 3u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kWaiting)) << lines[0];
    EXPECT_GT(std::stoi(match[2].str()), static_cast<int>(kSleepers));
    EXPECT_TRUE(std::regex_match(lines[1], kSummary)) << lines[1];
    // The other tests on the server may hold a later pass back too.
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], kSummary) || std::regex_match(lines[i], kWaiting))
          << lines[i];
    }
    EXPECT_EQ(lines.back(), "the data source is empty!");
    EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(kRows));
    if (c.on_terminal) {
      EXPECT_NE(done->out.find("\rwaiting: Threads_running "), std::string::npos) << done->out;
    }
  }
}

TEST_F(ThrottleTest, BoundsTheServerIsBelowHoldNoPassBack) {
  AddRows(db());
  ProcessResult run =
      ToolRun(db(), kAgent)
          .Env({{"GRADE_MIGRATE_MAX_LOAD", "Threads_running=100000,Uptime=2147483647"}})
          .Within(kLimit)
          .Run();
  EXPECT_EQ(run.exit_status, 0);
  ExpectLines(run, {"<summary 1000 0>", "<summary 2000 0>", "<summary 2500 0>",
                    "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(kRows));
}

TEST_F(ThrottleTest, ABoundTheServerHasNoNumberForEndsTheRunBeforeItsFirstPass) {
  AddMatches(db(), kAgent, {2, 3});
  struct Case {
    const char* max_load;
    const char* line;
  } cases[] = {
      {"Threads_running=40,Threads_runing=40",
       "ESettingsError: GRADE_MIGRATE_MAX_LOAD names 'Threads_runing', which is no status "
       "variable of the server"},
      {"Ssl_cipher=1",
       "ESettingsError: GRADE_MIGRATE_MAX_LOAD names 'Ssl_cipher', whose value on the server is "
       "no number: ''"},
  };
  for (const Case& c : cases) {
    ProcessResult run =
        ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_MAX_LOAD", c.max_load}}).Within(kLimit).Run();
    EXPECT_EQ(run.exit_status, 1) << c.max_load;
    ExpectLines(run, {c.line});
  }
  EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), "0");
}

TEST_F(ThrottleTest, APauseFollowsEachPass) {
  AddRows(db());
  constexpr auto kPause = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult run = ToolRun(db(), kAgent)
                          .Env({{"GRADE_MIGRATE_PAUSE_MS", std::to_string(kPause.count())}})
                          .Within(kLimit)
                          .Run();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_status, 0);
  ExpectLines(run, {"<summary 1000 0>", "<summary 2000 0>", "<summary 2500 0>",
                    "the data source is empty!"});
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(kRows));
  // A lower bound only, which a slow machine cannot miss: the three passes
  // that copied are each followed by the pause.
  EXPECT_GE(took, 3 * kPause);
}

}  // namespace
}  // namespace grade_migrate::testing
