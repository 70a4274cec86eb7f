// The agent's checkpoint as the tests see it on the server.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_CHECKPOINT_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_CHECKPOINT_FIXTURES_H_

#include <map>
#include <string>

#include "support/test_database.h"

namespace grade_migrate::testing {

// The settings of a run that keeps a checkpoint and looks at all the rows at
// most once an hour.
inline const std::map<std::string, std::string> kKeepCheckpoint = {
    {"GRADE_MIGRATE_FULL_LOOK_EVERY", "1h"}};

// The checkpoint of agent's rows; empty when there is none.
inline std::string CheckpointOf(const TestDatabase& db, const std::string& agent) {
  return db.Value(
      "select coalesce(max(below_idx), '') from grade_migrate_checkpoint where agent = " +
      SqlText(agent));
}

// How many of agent's rows below its checkpoint ct_grade_core lacks: none
// while the checkpoint holds.
inline std::string PendingBelowCheckpoint(const TestDatabase& db, const std::string& agent) {
  return db.Value(
      "select count(*) from player_grade p left join ct_grade_core g on g.out_id = p.idx "
      "where p.plgr_agentid = " +
      SqlText(agent) +
      " and g.out_id is null and p.idx < (select below_idx from grade_migrate_checkpoint "
      "where agent = " +
      SqlText(agent) + ")");
}

// The agent's highest idx plus one: the checkpoint once every row is copied.
inline std::string PastLastRow(const TestDatabase& db, const std::string& agent) {
  return db.Value("select max(idx) + 1 from player_grade where plgr_agentid = " + SqlText(agent));
}

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_CHECKPOINT_FIXTURES_H_
