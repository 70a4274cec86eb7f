// The agent's checkpoint: the lowest idx below which every row of the agent
// is known to be copied, kept on the server in grade_migrate_checkpoint, so
// that a run need not look at all the agent's rows again to find its first
// pending one. It moves on only with the commit of a pass that copied the
// rows it passes, in that pass's transaction, and never past a row that
// failed or is pending. What it cannot see, a copy deleted below it or a row
// given an idx below it after it moved, a full look at all the agent's rows
// finds: one is due on the first run without a checkpoint, once the last one
// is older than the interval set, and on --full.
#ifndef GRADE_MIGRATE_DB_COPY_AGENT_CHECKPOINT_H_
#define GRADE_MIGRATE_DB_COPY_AGENT_CHECKPOINT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "db/session/lane.h"
#include "platform/exceptions.h"

namespace grade_migrate {

// The table as sql/schema.sql has it; a run that keeps a checkpoint creates
// it when it is missing.
inline constexpr const char* kCreateCheckpointTable =
    "create table if not exists grade_migrate_checkpoint ("
    "checkpoint_key varchar(64) not null primary key, "
    "agent varchar(255) not null, "
    "below_idx bigint not null, "
    "full_look_at datetime(6) null"
    ") engine=InnoDB default charset=utf8mb4";

// The agent's checkpoint as read from the server.
struct CheckpointState {
  // Every row of the agent with a lower idx is copied.
  int64_t below = 0;
  // A look at all the agent's rows is due: none was recorded, or the last
  // is older than the interval.
  bool full_look_due = true;
};

// A move of the checkpoint from one value to another, made only while the
// server still holds from.
struct CheckpointMove {
  int64_t from = 0;
  int64_t to = 0;
};

// One run's use of the checkpoint of agent, keyed by the agent's claim key
// (AgentClaimKey), so that the agent values the batch query takes for one
// agent share it. Every call is given the write lane's session and made on
// that lane's thread, and runs its statement for the checkpoint. A refusal of the table's
// statements (no privilege, a table of another shape) ends its use for the run: kept() is then
// false and the run looks at all the agent's rows, as it does without one.
class AgentCheckpoint {
 public:
  // full_look_every: the longest time between two full looks; zero keeps no
  // checkpoint at all, and every run looks at all the agent's rows.
  // agent is not owned and must outlive this.
  AgentCheckpoint(const std::string& agent, std::chrono::seconds full_look_every)
      : agent_(agent), full_look_every_(full_look_every), kept_(full_look_every.count() > 0) {}

  bool kept() const { return kept_; }
  // Why the checkpoint is not kept after a refusal; empty otherwise. Taken
  // by the caller that reports it, once.
  std::string TakeRefusal() { return std::move(refusal_); }

  // The agent's checkpoint under key; none when it has none, or when it is
  // not kept. Creates the table when it is missing. Throws EOleException
  // when the connection is lost on the way.
  std::optional<CheckpointState> Read(LaneSession& lane, const std::string& key);
  // After a look at all the agent's rows that found the first pending one
  // at below (or none below it): sets the checkpoint there and records the
  // look's time, the server's now. Throws as Read.
  void SetAfterFullLook(LaneSession& lane, const std::string& key, int64_t below);
  // Moves the checkpoint, in autocommit or inside the caller's transaction;
  // false when the server held another value (and nothing changed) or
  // refused. Throws EOleException when the statement got no answer, or
  // inside a transaction its failure rolled the transaction back.
  bool Move(LaneSession& lane, const std::string& key, const CheckpointMove& move);

 private:
  bool Refused(const EOleException& failure);

  const std::string& agent_;
  const std::chrono::seconds full_look_every_;
  bool kept_;
  std::string refusal_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_AGENT_CHECKPOINT_H_
