// One run per agent across the cluster: a run on another node is refused
// while the agent's run copies, and told who holds the agent; runs started
// together on two nodes never copy a row twice; a killed run's claim frees
// the agent after a bounded time, a claim of a node that has left the
// cluster at once; a claim table that cannot keep runs apart stops a run,
// and --check says so as the run does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>

#include "cluster/cluster_fixtures.h"
#include "integration/check_verify_fixtures.h"
#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Bounds the wait for a started run, so that one that hangs fails its test instead of blocking the
// suite.
constexpr auto kRunLimit = seconds(120);

using ClaimTest = ClusterTest;

// The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
// terminated even when it is cut.
std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// Holds the first run at a row in the middle of its copying, starts a second run on another node,
// and expects that one to be turned away at once. Only then is the first run let go, to show that
// the refusal did not disturb it. The second case repeats this with a quote and a character
// outside the basic plane in the agent's name, which have to survive both the SQL and the refusal
// line.
TEST_F(ClaimTest, ARunOnAnotherNodeIsRefusedWhileTheAgentsRunCopies) {
  struct Case {
    const char* name;
    std::string agent;
    int first, second;
  } cases[] = {
      {"node 1, then node 2", kAgent, 1, 2},
      {"node 3, then node 1, an agent with a quote", "ag'ent 🐉", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the database, so rows and copies of the earlier one are removed before the
    // new 3000 are added.
    node(1).Query("delete from player_grade; delete from ct_grade_core");
    AddManyMatches(node(1), c.agent, "OTHER", 3000, 7);
    RowHold hold(node(c.first), c.first, AgentRow(node(1), c.agent, 1500));
    auto first = ToolRun(node(c.first), c.agent).Start();
    // A session waiting on a user lock shows that the first run has reached the held row and is
    // still at work. Starting the second run sooner could let it take the agent first.
    ASSERT_TRUE(
        WaitUntil([&] { return !NodeSessionsIn(node(c.first), "User lock").empty(); }, seconds(60)))
        << "the first run did not reach the held row";

    // The time limit tells a refusal from a run that queued for the claim and gave up later.
    auto start = Clock::now();
    ProcessResult second = ToolRun(node(c.second), c.agent).Run();
    EXPECT_LT(Clock::now() - start, seconds(5)) << "the second run waited for the claim";
    EXPECT_EQ(second.exit_status, 75);
    EXPECT_TRUE(IsRefusal(second.out, c.agent)) << second.out;
    // The refusal must name the process and node of the first run. The expected text stops before
    // the expiry time, which is not known beforehand, so only the beginning of the output is
    // compared.
    const std::string holder = RefusalLine(c.agent) + " (host " + HostName() + ", pid " +
                               std::to_string(first->pid()) + ", node " + NodeAddress(c.first) +
                               ", claim runs until ";
    EXPECT_EQ(second.out.rfind(holder, 0), 0u) << second.out;
    EXPECT_EQ(second.err, "");

    // The row must be released before the wait, since the first run cannot finish while it is
    // held.
    hold.Release();
    std::optional<ProcessResult> done = first->WaitFor(kRunLimit);
    ASSERT_TRUE(done) << "the first run hangs";
    EXPECT_EQ(done->exit_status, 0) << done->out;
    // Counted through the second run's node, so the first run's copies must have reached it too.
    EXPECT_EQ(CountCopies(node(c.second), c.agent), AllCopiedOnce(3000));
  }
}

// Starts two runs with nothing to order them, so either may win, or one may start after the other
// has finished. Both outcomes are accepted; what must hold in each round is that a run either
// completes or is refused, and that no row is copied twice.
TEST_F(ClaimTest, RunsStartedTogetherOnTwoNodesNeverCopyARowTwice) {
  constexpr int kRounds = 3, kRows = 5000;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    // Earlier rows and copies are left in place, so the expected totals grow from 5000 to 10000 to
    // 15000, and a later round that copied old rows again would show.
    AddManyMatches(node(1), kAgent, "OTHER", kRows, static_cast<unsigned>(round));
    auto on_one = ToolRun(node(1), kAgent).Start();
    auto on_two = ToolRun(node(2), kAgent).Start();
    // Both runs are waited for before anything is counted, as the one still at work may be adding
    // copies.
    for (auto* run : {on_one.get(), on_two.get()}) {
      std::optional<ProcessResult> done = run->WaitFor(kRunLimit);
      ASSERT_TRUE(done) << "a run hangs";
      if (done->exit_status == 0) {
        std::vector<std::string> lines = ConsoleLines(done->out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "the data source is empty!");
      } else {
        ++refused;
        EXPECT_TRUE(IsRefusal(done->out, kAgent)) << done->out;
      }
    }
    // Node 3 was given to neither run, so the count also checks what was replicated.
    EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce((round + 1) * kRows));
  }
  // Printed and not asserted, because how often the two runs overlap depends on timing.
  std::cout << refused << " of " << kRounds << " rounds: one of the two runs refused" << std::endl;
}

// Kills a run in the middle of its copying and measures how long its claim keeps the agent from
// others. The claim has to outlast the kill, as another node cannot tell a dead run from a slow
// one, but must expire in bounded time. The run let in afterwards has to finish the remaining rows
// without repeating those already copied.
TEST_F(ClaimTest, AKilledRunsClaimFreesTheAgentWithinAMinute) {
  // 600 matches of 4 rows make the 2400 copies expected at the end.
  AddMatches(node(1), kAgent, std::vector<int>(600, 4));
  // Inside the second pass.
  auto hold = std::make_unique<RowHold>(node(1), 1, AgentRow(node(1), kAgent, 1500));
  auto run = ToolRun(node(1), kAgent).Start();
  ASSERT_TRUE(
      WaitUntil([&] { return !NodeSessionsIn(node(1), "User lock").empty(); }, seconds(60)));
  // SIGKILL cannot be caught, so the run has no chance to give its claim back.
  run->Signal(SIGKILL);
  ASSERT_EQ(run->Wait().signal, SIGKILL);
  auto killed = Clock::now();
  // The server ends the killed run's session once its statement is over.
  hold.reset();
  // With the killed run's sessions gone from node 1, a refusal after this point comes from the
  // claim it left and not from a session still open.
  ASSERT_TRUE(WaitUntil([&] { return NodeSessionsIn(node(1), "").empty(); }, seconds(30)));

  // The time spent on ending the session counts as blocked too: if asking starts 2 s after the
  // kill and a run is let in 50 s later, blocked is 52 s.
  auto asked = Clock::now();
  RunAfterRefusals after = RunUntilNotRefused(node(2), kAgent, seconds(90));
  // From the kill to the start of the run that was let in.
  Seconds blocked = asked - killed + after.waited;
  std::cout << "the killed run held its agent for " << blocked.count() << " s after the kill ("
            << after.refused << " runs refused)" << std::endl;
  // Without at least one refusal the test would also pass if the claim had vanished with the
  // process.
  EXPECT_GE(after.refused, 1) << "the claim of a run that may still be at work was not kept";
  EXPECT_EQ(after.last.exit_status, 0) << after.last.out;
  EXPECT_LT(blocked, seconds(70)) << "the dead run's claim did not expire";
  EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(2400));
}

// Contrasts with the killed run above: here the process lives on, but the node its claim names is
// gone. The next run must then be let in on its first try, with no wait for the claim to expire.
TEST_F(ClaimTest, AClaimWhoseNodeHasLeftTheClusterFreesTheAgentAtOnce) {
  AddMatches(node(1), kAgent, std::vector<int>(600, 4));
  // Inside the second pass; the run knows node 1 alone.
  RowHold hold(node(1), 1, AgentRow(node(1), kAgent, 1500));
  // The limit of 4 failed passes goes with the end of this test, which expects the stranded run to
  // give up by itself with status 1.
  auto stranded = ToolRun(node(1), kAgent).Env({{"GRADE_MIGRATE_MAX_FAILED_PASSES", "4"}}).Start();
  // The node may be killed only once the run is copying, or there might be no claim to take over.
  ASSERT_TRUE(
      WaitUntil([&] { return !NodeSessionsIn(node(1), "User lock").empty(); }, seconds(60)));
  Kill(1);
  // Node 2 has to see the smaller cluster before the next run starts; until then the claim's node
  // still counts as a member.
  ASSERT_TRUE(WaitUntil([&] { return ClusterSize(node(2)) == "2"; }, seconds(60)))
      << "node 1 did not leave the cluster";

  // The stranded run lives on, but nothing it holds can commit any more.
  ProcessResult after = ToolRun(node(2), kAgent).Run();
  EXPECT_EQ(after.exit_status, 0) << after.out;
  EXPECT_EQ(after.out.find("Another run"), std::string::npos) << after.out;
  // The 2400 include whatever the stranded run had committed before its node went, so neither a
  // lost nor a repeated row passes.
  EXPECT_EQ(CountCopies(node(2), kAgent), AllCopiedOnce(2400));
  std::optional<ProcessResult> done = stranded->WaitFor(kRunLimit);
  ASSERT_TRUE(done) << "the stranded run hangs";
  EXPECT_EQ(done->exit_status, 1) << done->out;
}

// The claim table as sql/schema.sql creates it.
constexpr const char* kClaimTable =
    "create table grade_migrate_claim (claim_key varchar(64) not null, agent varchar(255) not "
    "null, holder varchar(255) not null, expires_at datetime(6) not null, node varchar(255) not "
    "null default '', primary key (claim_key)) engine=InnoDB";

// Copies are deleted along with the table, so the next case has the same rows to copy again.
void ReplaceClaimTable(const TestDatabase& db, const std::string& create) {
  db.Query("delete from ct_grade_core; drop table if exists grade_migrate_claim; " + create);
}

// Takes one unfit claim table after another through the same steps: --check reports the fault, a
// run stops on it, the suggested statement is executed, and a second run copies. The last table
// differs from the documented one but serves, and guards against a check that is too strict: a
// unique key on claim_key alone keeps two runs apart as well as a primary key does.
TEST_F(ClaimTest, AClaimTableThatCannotKeepRunsApartStopsTheRunUntilItIsMended) {
  // The node column is left out here, and the runs after the mend must still succeed, so its
  // absence alone is no fault for a login that can add it.
  const std::string kColumns =
      "claim_key varchar(64) not null, agent varchar(255) not null, holder varchar(255) not "
      "null, expires_at datetime(6) not null";
  // Shared by two cases: with a key over claim_key and holder, two holders could still each insert
  // a row for the same claim_key. That table already has a primary key, so its mend adds a unique
  // key instead.
  const std::string kNoKey =
      "claim_key is neither its primary key nor a unique key of its own, so two runs could each "
      "hold a row for one agent";
  struct Case {
    const char* name;
    std::string create;
    std::string fault;  // none: the table serves
    std::string mend;
  } cases[] = {
      {"the documented columns without a primary key",
       "create table grade_migrate_claim (" + kColumns + ") engine=InnoDB", kNoKey,
       "ALTER TABLE grade_migrate_claim ADD PRIMARY KEY (claim_key)"},
      {"a primary key of claim_key and holder",
       "create table grade_migrate_claim (" + kColumns +
           ", primary key (claim_key, holder)) engine=InnoDB",
       kNoKey,
       "ALTER TABLE grade_migrate_claim ADD UNIQUE KEY grade_migrate_claim_key (claim_key)"},
      {"a claim key of 16 characters",
       "create table grade_migrate_claim (claim_key varchar(16) primary key, agent varchar(255) "
       "not null, holder varchar(255) not null, expires_at datetime(6) not null) engine=InnoDB",
       "claim_key varchar(16) cannot hold a claim key (62 characters)",
       "ALTER TABLE grade_migrate_claim MODIFY claim_key VARCHAR(64) NOT NULL"},
      {"an agent column narrower than the agent",
       "create table grade_migrate_claim (claim_key varchar(64) primary key, agent varchar(16) "
       "not null, holder varchar(255) not null, expires_at datetime(6) not null) engine=InnoDB",
       "agent varchar(16) cannot hold agent '" + std::string(kAgent) + "' (32 characters)",
       "ALTER TABLE grade_migrate_claim MODIFY agent VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL"},
      {"an expiry of whole days",
       "create table grade_migrate_claim (claim_key varchar(64) primary key, agent varchar(255) "
       "not null, holder varchar(255) not null, expires_at date not null) engine=InnoDB",
       "expires_at date cannot hold the claim's expiry, a date and time",
       "ALTER TABLE grade_migrate_claim MODIFY expires_at DATETIME(6) NOT NULL"},
      {"MyISAM, which the cluster does not replicate",
       "create table grade_migrate_claim (" + kColumns + ", primary key (claim_key)) engine=MyISAM",
       "its engine is MyISAM, which the cluster does not replicate",
       "ALTER TABLE grade_migrate_claim ENGINE=InnoDB"},
      {"a unique key of claim_key instead of a primary key",
       "create table grade_migrate_claim (" + kColumns + ", unique key (claim_key)) engine=InnoDB",
       "", ""},
  };
  // Added once for all the cases: 2 and 3 rows make the 5 copies expected after each mend.
  AddMatches(node(1), kAgent, {2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplaceClaimTable(node(1), c.create);
    // The table is replaced through node 1 but checked and used through node 2, so the definition
    // must have reached the other node.
    ProcessResult check = ToolRun(node(2), kAgent).Args({"--check"}).Run();
    if (!c.fault.empty()) {
      // Both messages are put together from the same fault and mend, so --check and the run cannot
      // come to disagree unnoticed.
      const std::string error = "error claim table grade_migrate_claim: " + c.fault +
                                ": a run fails at once; mend it with: " + c.mend;
      EXPECT_EQ(check.exit_status, 1) << check.out;
      EXPECT_EQ(Errors(check), std::vector<std::string>{error}) << check.out;
      ProcessResult refused = ToolRun(node(2), kAgent).Run();
      EXPECT_EQ(refused.exit_status, 1);
      EXPECT_EQ(refused.out,
                "EDatabaseError: The claim table grade_migrate_claim cannot hold the "
                "claim on agent '" +
                    std::string(kAgent) + "': " + c.fault + ", mend it with: " + c.mend + "\r\n");
      // The refused run must stop before it stores anything, as seen from node 3.
      EXPECT_EQ(StoredRows(node(3), kAgent), 0);
      // Executes the very statement the messages advise, so a mend that does not work fails the
      // run that follows.
      node(1).Query(c.mend);
    } else {
      EXPECT_EQ(check.exit_status, 0) << check.out;
    }
    ProcessResult run = ToolRun(node(2), kAgent).Run();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(5));
  }
}

// Gives a login exactly the rights of each case and compares what --check predicts with what the
// run then does. The pairs differ by one grant, create or alter, which decides whether the run can
// set the table right itself or has to stop.
TEST_F(ClaimTest, CheckAgreesWithTheRunOnWhatTheClaimTableAsksOfTheLogin) {
  // The rights common to all the cases cover rows only, neither creating nor altering a table.
  const std::string kRows = "grant select, insert, update, delete on <db>.* to <user>";
  struct Case {
    const char* name;
    std::string change;
    std::vector<std::string> grants;
    std::string check_line;
    std::string refusal;  // the beginning of the run's line; none: it copies
    std::string says;     // what the rest of the refusal holds
  } cases[] = {
      {"the table missing, a login that may create it",
       "drop table grade_migrate_claim",
       {kRows, "grant create on <db>.* to <user>"},
       "ok claim table grade_migrate_claim: missing; the first run creates it",
       "",
       ""},
      {"the table missing, a login that may not create it",
       "drop table grade_migrate_claim",
       {kRows},
       "error claim table grade_migrate_claim: missing, and the login may not create it: a run "
       "fails at once; create it from sql/schema.sql",
       "EOleException: ",
       "CREATE command denied"},
      {"no node column, a login that may add it",
       "alter table grade_migrate_claim drop column node",
       {kRows, "grant alter on <db>.grade_migrate_claim to <user>"},
       "ok claim table grade_migrate_claim: no column node yet; the first run adds it",
       "",
       ""},
      {"no node column, a login that may not add it",
       "alter table grade_migrate_claim drop column node",
       {kRows},
       "error claim table grade_migrate_claim: no column node, and the login may not add it: a "
       "run fails at once; add it with: ALTER TABLE grade_migrate_claim ADD COLUMN node "
       "VARCHAR(255) NOT NULL DEFAULT ''",
       "EDatabaseError: The claim table grade_migrate_claim has no column node, and adding it "
       "failed: ",
       "ALTER command denied"},
  };
  AddMatches(node(1), kAgent, {2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the full table and then changes it with the test's own connection, so
    // a table or column added by an earlier run does not carry over.
    ReplaceClaimTable(node(1), kClaimTable);
    node(1).Query(c.change);
    // Made after the table is back in place, because a grant on a single table needs that table to
    // exist.
    ScopedLogin login(node(1), "gm_claim", c.grants);
    // The check has to come before the run, which may create the table or add the column and so
    // remove what is to be reported.
    ProcessResult check = ToolRun(node(2), kAgent).Args({"--check"}).Env(login.Env()).Run();
    EXPECT_TRUE(HasLine(check, c.check_line)) << c.check_line << "\n" << check.out;
    // An empty refusal means the run is expected to copy; the check's exit status and error count
    // follow from the same flag.
    const bool fails = !c.refusal.empty();
    EXPECT_EQ(check.exit_status, fails ? 1 : 0) << check.out;
    EXPECT_EQ(Errors(check).size(), fails ? 1u : 0u) << check.out;
    ProcessResult run = ToolRun(node(2), kAgent).Env(login.Env()).Run();
    if (fails) {
      EXPECT_EQ(run.exit_status, 1);
      const std::vector<std::string> lines = ConsoleLines(run.out);
      // A single line of output shows that the run stopped at the claim table and reported nothing
      // else.
      ASSERT_EQ(lines.size(), 1u) << run.out;
      // Only the beginning and one fragment are compared, as the rest of the line carries the
      // server's own wording of the denial.
      EXPECT_EQ(lines[0].rfind(c.refusal, 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_EQ(CountCopies(node(3), kAgent), AllCopiedOnce(5));
    }
  }
}

}  // namespace
}  // namespace grade_migrate::testing
