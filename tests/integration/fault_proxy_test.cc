// One connection of a run cut at a moment of the protocol, through a proxy of
// the test's own (support/fault_proxy.h), alone or followed by an outage in
// which a second run of the agent, connected straight to the server, copies
// the rest: every row ends up copied once, and no run counts a row it did
// not store.
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "integration/checkpoint_fixtures.h"
#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {
namespace {

// Against hangs only.
constexpr auto kLimit = std::chrono::seconds(240);
// Enough for the passes of an outage without a server, at the reconnect's
// longest pause.
const std::map<std::string, std::string> kPatientRun = {{"GRADE_MIGRATE_MAX_FAILED_PASSES", "40"}};

const std::regex kSummary(R"(\d{4}-\d\d-\d\d \d\d(.)\d\d\1\d\d---->success: (\d+), failed: \d+)");
const std::regex kMayBeStored(R"(\d+ rows of the last pass may be stored but are not counted.*)");
const std::regex kFailure(R"((EOleException|EDatabaseError): .*)");

// The success total of the run's last summary line; 0 without one.
long LastSuccess(const ProcessResult& run) {
  long success = 0;
  for (const std::string& line : ConsoleLines(run.out)) {
    std::smatch match;
    if (std::regex_match(line, match, kSummary)) success = std::stol(match[2].str());
  }
  return success;
}

// Expects a run that ended with status, its output only summaries, failures
// and the line of a pass that may be stored, and the end of the source last
// when it ended with 0; no sanitizer report.
void ExpectCleanRun(const ProcessResult& run, int status) {
  EXPECT_EQ(run.exit_status, status) << run.out << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  std::vector<std::string> lines = ConsoleLines(run.out);
  if (status == 0 && !lines.empty()) {
    EXPECT_EQ(lines.back(), "the data source is empty!");
    lines.pop_back();
  }
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kSummary) || std::regex_match(line, kMayBeStored) ||
                std::regex_match(line, kFailure))
        << line;
  }
}

// The console lines with the times of the summaries taken out.
std::vector<std::string> Timeless(const ProcessResult& run) {
  std::vector<std::string> lines = ConsoleLines(run.out);
  for (std::string& line : lines) line = std::regex_replace(line, std::regex("^.*---->"), "---->");
  return lines;
}

// Waits until the proxy has made cuts cuts, or the run has ended first;
// whether it made them.
bool CutWhileRunning(const FaultProxy& proxy, Process& run, int cuts) {
  WaitUntil([&] { return proxy.Report().cuts >= cuts || !run.Running(); }, kLimit);
  return proxy.Report().cuts == cuts;
}

using FaultProxyTest = DatabaseTest;

TEST_F(FaultProxyTest, AWholeRunPassesThroughUnchanged) {
  AddManyMatches(db(), kAgent, "OTHER", 4500, 11);
  FaultProxy proxy;
  ProcessResult through = ToolRun(db(), kAgent).Env(proxy.ToolEnv()).Within(kLimit).Run();
  ExpectCleanRun(through, 0);
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(4500));
  ProxyReport report = proxy.Report();
  EXPECT_EQ(report.accepted, 3);
  EXPECT_EQ(report.refused, 0);
  EXPECT_EQ(report.cuts, 0);
  EXPECT_EQ(report.writes_off_role, 0);

  db().Query("delete from ct_grade_core");
  ProcessResult direct = ToolRun(db(), kAgent).Within(kLimit).Run();
  EXPECT_EQ(Timeless(through), Timeless(direct));
}

TEST_F(FaultProxyTest, ARefusedConnectFailsTheRun) {
  AddMatches(db(), kAgent, {1, 2});
  FaultProxy proxy;
  proxy.Refuse(true);
  ProcessResult run = ToolRun(db(), kAgent).Env(proxy.ToolEnv()).Within(kLimit).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[0], DatabaseErrorLine("Lost connection to server at "
                                                           "'handshake: reading initial .*")))
      << lines[0];
  EXPECT_EQ(proxy.Report().refused, 1);
  EXPECT_EQ(proxy.Report().accepted, 0);
}

// With single-row matches every pass holds 1000 rows, so the rows the server
// holds once the cut connection is gone tell where it was cut.
TEST_F(FaultProxyTest, EachCutFallsAtItsMoment) {
  struct Case {
    const char* name;
    CutPlan plan;
    const char* stored;  // rows in ct_grade_core while the outage lasts
    int status;
  } cases[] = {
      {"after the second commit", {CutMoment::kAfterCommit, kWriteRole, 2, true}, "2000", 0},
      {"in the second insert", {CutMoment::kInInsert, kWriteRole, 2, true}, "1000", 0},
      {"in the first batch read", {CutMoment::kInBatchRead, kRowsRole, 1, true}, "0", 0},
      {"while connecting", {CutMoment::kWhileConnecting, kWriteRole, 1, true}, "0", 1},
  };
  AddMatches(db(), kAgent, std::vector<int>(3500, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().Query("delete from ct_grade_core");
    FaultProxy proxy;
    proxy.Arm(c.plan);
    auto run = ToolRun(db(), kAgent).Env(proxy.ToolEnv()).Env(kPatientRun).Start();
    ASSERT_TRUE(CutWhileRunning(proxy, *run, 1));
    ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, kLimit));
    EXPECT_EQ(db().Value("select count(*) from ct_grade_core"), c.stored);
    proxy.Refuse(false);
    std::optional<ProcessResult> done = run->WaitFor(kLimit);
    ASSERT_TRUE(done) << "the run hangs";
    ExpectCleanRun(*done, c.status);
    EXPECT_EQ(proxy.Report().writes_off_role, 0);
  }
}

struct CutCase {
  std::string name;
  CutPlan plan;
  bool reconnect_first;     // a cut in the second insert first, so that plan hits a reconnect
  int status;               // of the run cut
  int connections;          // GRADE_MIGRATE_CONNECTIONS of the run cut
  bool second_run = false;  // copying during the outage after the cut
  bool checkpoint = false;  // every run keeps the agent's checkpoint
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Each moment on each connection where it comes, alone and with a second run.
std::vector<CutCase> CutCases() {
  const CutCase moments[] = {
      {"AfterTheSecondCommit", {CutMoment::kAfterCommit, kWriteRole, 2}, false, 0, 3},
      {"AfterTheThirdCommit", {CutMoment::kAfterCommit, kWriteRole, 3}, false, 0, 3},
      {"InTheSecondInsert", {CutMoment::kInInsert, kWriteRole, 2}, false, 0, 3},
      {"InTheThirdBatchReadOfRead", {CutMoment::kInBatchRead, kReadRole, 3}, false, 0, 3},
      {"InTheThirdBatchReadOfRows", {CutMoment::kInBatchRead, kRowsRole, 3}, false, 0, 3},
      {"WhileReconnectingRead", {CutMoment::kWhileConnecting, kReadRole, 2}, true, 0, 3},
      {"WhileReconnectingRows", {CutMoment::kWhileConnecting, kRowsRole, 2}, true, 0, 3},
      {"WhileReconnectingWrite", {CutMoment::kWhileConnecting, kWriteRole, 2}, true, 0, 3},
      // A run whose first connect fails ends there.
      {"WhileConnectingWrite", {CutMoment::kWhileConnecting, kWriteRole, 1}, false, 1, 3},
      {"AfterTheSecondCommitOnTwo", {CutMoment::kAfterCommit, kWriteRole, 2}, false, 0, 2},
      {"InTheThirdBatchReadOnTwo", {CutMoment::kInBatchRead, kRowsRole, 3}, false, 0, 2},
      {"AfterTheSecondCommitOnOne", {CutMoment::kAfterCommit, kWriteRole, 2}, false, 0, 1},
      {"InTheThirdBatchReadOnOne", {CutMoment::kInBatchRead, kReadRole, 3}, false, 0, 1},
      {"WhileReconnectingOne", {CutMoment::kWhileConnecting, kReadRole, 2}, true, 0, 1},
  };
  std::vector<CutCase> cases;
  for (const CutCase& moment : moments) {
    for (bool second_run : {false, true}) {
      CutCase c = moment;
      c.second_run = second_run;
      c.plan.then_refuse = second_run;
      if (second_run) c.name += "_WithASecondRun";
      cases.push_back(c);
    }
  }
  // The run's old session outlives the cut and holds the agent's lock: the
  // reconnect ends it rather than taking it for another run.
  for (CutPlan plan : {CutPlan{CutMoment::kAfterCommit, kWriteRole, 2},
                       CutPlan{CutMoment::kInInsert, kWriteRole, 2}}) {
    plan.session_stays = true;
    const char* moment =
        plan.moment == CutMoment::kAfterCommit ? "AfterTheSecondCommit" : "InTheSecondInsert";
    cases.push_back({std::string(moment) + "_ItsSessionStaying", plan, false, 0, 3});
  }
  // The checkpoint moves in the transaction whose commit's answer is lost.
  for (CutPlan plan : {CutPlan{CutMoment::kAfterCommit, kWriteRole, 2},
                       CutPlan{CutMoment::kInInsert, kWriteRole, 2}}) {
    for (bool second_run : {false, true}) {
      plan.then_refuse = second_run;
      std::string name =
          plan.moment == CutMoment::kAfterCommit ? "AfterTheSecondCommit" : "InTheSecondInsert";
      cases.push_back({name + (second_run ? "_WithASecondRun" : "") + "_KeepingACheckpoint", plan,
                       false, 0, 3, second_run, true});
    }
  }
  return cases;
}

class FaultProxyCutTest : public DatabaseTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FaultProxyCutTest, EveryRowIsCopiedOnceAndCountedAtMostOnce) {
  const CutCase& c = GetParam();
  constexpr int kRows = 9000;
  AddManyMatches(db(), kAgent, "OTHER", kRows, 5);
  FaultProxy proxy(SharedServer(), c.connections);
  if (c.reconnect_first) proxy.Arm({CutMoment::kInInsert, kWriteRole, 2, false});
  proxy.Arm(c.plan);
  const int cuts = c.reconnect_first ? 2 : 1;
  std::vector<ProcessResult> runs;
  const std::map<std::string, std::string> checkpoint =
      c.checkpoint ? kKeepCheckpoint : std::map<std::string, std::string>{};
  auto first = ToolRun(db(), kAgent)
                   .Env(proxy.ToolEnv())
                   .Env(kPatientRun)
                   .Env({{"GRADE_MIGRATE_CONNECTIONS", std::to_string(c.connections)}})
                   .Env(checkpoint)
                   .Start();
  if (c.second_run) {
    ASSERT_TRUE(CutWhileRunning(proxy, *first, cuts));
    // The first run's sessions, and with them its claim, are gone.
    ASSERT_TRUE(WaitUntil([&] { return Sessions(db()).empty(); }, kLimit));
    runs.push_back(ToolRun(db(), kAgent).Env(checkpoint).Within(kLimit).Run());
    ExpectCleanRun(runs.back(), 0);
    EXPECT_GT(LastSuccess(runs.back()), 0) << "the outage came after the last row";
    proxy.Refuse(false);
  }
  std::optional<ProcessResult> done = first->WaitFor(kLimit);
  ASSERT_TRUE(done) << "the run cut hangs";
  ExpectCleanRun(*done, c.status);
  runs.push_back(*done);
  ProxyReport report = proxy.Report();
  EXPECT_EQ(report.cuts, cuts);
  EXPECT_EQ(report.writes_off_role, 0);
  if (c.status != 0 && !c.second_run) {
    // What the failed run left, a run of its own finishes.
    runs.push_back(ToolRun(db(), kAgent).Env(checkpoint).Within(kLimit).Run());
    ExpectCleanRun(runs.back(), 0);
  }
  if (c.checkpoint) {
    EXPECT_EQ(CheckpointOf(db(), kAgent), PastLastRow(db(), kAgent));
  }

  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(kRows));
  long counted = 0;
  for (const ProcessResult& run : runs) counted += LastSuccess(run);
  EXPECT_LE(counted, std::stol(db().Value("select count(*) from ct_grade_core")));
}

INSTANTIATE_TEST_SUITE_P(Moments, FaultProxyCutTest, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<CutCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace grade_migrate::testing
