// The log of a run whose standard output is a file, as under cron or a
// systemd unit: each pass's line is there as soon as the pass has ended, also
// while the run goes on and after it was killed: by SIGKILL, or by a second
// SIGTERM (the first asks for a stop after the pass).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "integration/fault_fixtures.h"
#include "operations/signals.h"
#include "support/scratch_folder.h"

namespace grade_migrate::testing {
namespace {

using std::chrono::seconds;
using RunLogTest = DatabaseTest;

// The file's text as a run's standard output.
ProcessResult Logged(const std::string& path) { return {0, 0, ScratchFolder::Read(path), ""}; }

TEST_F(RunLogTest, TheLinesOfFinishedPassesAreInTheFileWhileTheRunGoesOnAndAfterAKill) {
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    db().Query("delete from player_grade; delete from ct_grade_core");
    AddMatches(db(), kAgent, std::vector<int>(3000, 1));
    SlowRow(db(), RowAt(2500), 120);  // inside the third pass
    ScratchFolder folder;
    const std::string log = folder / "run.log";
    auto tool = ToolRun(db(), kAgent).Stdout(Stream::File(log)).Start();
    std::vector<std::string> sleeping;
    ASSERT_TRUE(WaitUntil([&] { return !(sleeping = SessionsIn(db(), "User sleep")).empty(); },
                          seconds(60)));
    ASSERT_TRUE(tool->Running());
    ExpectLines(Logged(log), {"<summary 1000 0>", "<summary 2000 0>"});

    ASSERT_TRUE(signal == SIGKILL ? tool->Signal(signal) : SignalTwice(*tool, signal));
    ProcessResult run = tool->Wait();
    EXPECT_EQ(run.signal, signal);
    ExpectLines(Logged(log), {"<summary 1000 0>", "<summary 2000 0>"});
    // The held insert goes with its session; the rows of the passes before it
    // stay copied.
    db().Query("kill connection " + sleeping[0]);
    EXPECT_TRUE(WaitUntil([this] { return Sessions(db()).empty(); }, seconds(30)));
    db().Query("drop trigger slow");
    EXPECT_EQ(CountCopies(db(), kAgent), (CopyCounts{3000, 2000, 1000, 0, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace grade_migrate::testing
