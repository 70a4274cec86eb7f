// SIGKILL at random moments: nothing lost, nothing copied twice, every rank
// as one uninterrupted run gives it. The long form runs under the soak label.
#include <gtest/gtest.h>

#include "integration/grade_fixtures.h"
#include "integration/kill_runs.h"

namespace grade_migrate::testing {
namespace {

using KillTest = DatabaseTest;

TEST_F(KillTest, ThreeKillsOnTenThousandRowsLoseAndRepeatNothing) {
  KillAtRandomThenFinish(db(), 10000, 3);
}

}  // namespace
}  // namespace grade_migrate::testing
