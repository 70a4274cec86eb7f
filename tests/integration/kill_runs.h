// Runs of the tool killed with SIGKILL at random moments, then one that
// finishes: shared by the short form in the normal test run and the soak.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_KILL_RUNS_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_KILL_RUNS_H_

#include "support/test_database.h"

namespace grade_migrate::testing {

// Seeds rows pending rows of an agent among another agent's rows (matches of
// up to eight players and one of 1500), starts the tool kills times and kills
// each run at a random moment, then lets a last run finish. Expects (gtest)
// every row of the agent copied exactly once with its place in its match and
// its player, nothing of the other agent, and the killed runs to leave no
// session (and so no lock) behind. Prints the seed, each kill and the counts.
void KillAtRandomThenFinish(const TestDatabase& db, int rows, int kills);

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_KILL_RUNS_H_
