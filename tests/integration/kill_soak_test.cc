// The long form of the kill test, run by `scripts/test --soak`.
#include <gtest/gtest.h>

#include "integration/grade_fixtures.h"
#include "integration/kill_runs.h"

namespace grade_migrate::testing {
namespace {

using KillSoakTest = DatabaseTest;

TEST_F(KillSoakTest, TwentyKillsOnAHundredThousandRowsLoseAndRepeatNothing) {
  KillAtRandomThenFinish(db(), 100000, 20);
}

}  // namespace
}  // namespace grade_migrate::testing
