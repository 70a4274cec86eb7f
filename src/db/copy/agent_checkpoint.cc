/*
 * Keeps an agent's row of grade_migrate_checkpoint through the lane's checkpoint query: Read hands
 * out the stored bound and whether a full look is due, SetAfterFullLook overwrites both, and Move
 * shifts the bound alone. The three share kept_: once Refused clears it, they return before
 * sending a statement.
 */
#include "db/copy/agent_checkpoint.h"

#include "db/session/database_connection.h"

namespace grade_migrate {
namespace {

// The age is worked out by the server's clock, the one that wrote full_look_at. The interval's
// placeholder comes before the key's, and the parameters must follow that order.
constexpr const char* kReadCheckpoint =
    "select below_idx, full_look_at is null or full_look_at <= now(6) - interval ? second due "
    "from grade_migrate_checkpoint where checkpoint_key = ?";

constexpr const char* kSetAfterFullLook =
    "insert into grade_migrate_checkpoint (checkpoint_key, agent, below_idx, full_look_at) "
    "values (?, ?, ?, now(6)) on duplicate key update agent = values(agent), "
    "below_idx = values(below_idx), full_look_at = values(full_look_at)";

// Matching below_idx against the value moved from keeps a run from overwriting a bound changed
// meanwhile. full_look_at is left alone, so a move does not put off the next full look.
constexpr const char* kMoveCheckpoint =
    "update grade_migrate_checkpoint set below_idx = ? where checkpoint_key = ? and below_idx = ?";

// The server's "Table ... doesn't exist".
bool TableMissing(const EOleException& failure) { return failure.sql_state() == "42S02"; }

}  // namespace

// A refusal of the statement, which leaves the connection and its
// transaction as they were, ends the checkpoint's use for the run; any
// other failure is the caller's.
bool AgentCheckpoint::Refused(const EOleException& failure) {
  if (FateUnknown(failure) || LostConnection(failure)) return false;
  kept_ = false;
  refusal_ = std::string(failure.ClassName()) + ": " + failure.what();
  return true;
}

std::optional<CheckpointState> AgentCheckpoint::Read(LaneSession& lane, const std::string& key) {
  if (!kept_) return std::nullopt;
  TADOQuery& query = lane.checkpoint;
  // Two rounds at most: after the table is created, continue runs the step that sets created, so a
  // second missing-table failure goes to Refused instead of creating it again.
  for (bool created = false;; created = true) {
    try {
      query.SetSQL(kReadCheckpoint);
      query.Parameters() = {std::to_string(full_look_every_.count()), key};
      query.Open();
      if (query.IsEmpty()) return std::nullopt;
      return CheckpointState{query.FieldByName("below_idx").AsLargeInt(),
                             query.FieldByName("due").AsInteger() != 0};
    } catch (const EOleException& failure) {
      if (!created && TableMissing(failure)) {
        try {
          query.SetSQL(kCreateCheckpointTable);
          query.Parameters().clear();
          query.ExecSQL();
          continue;
        } catch (const EOleException& refusal) {
          if (Refused(refusal)) return std::nullopt;
          throw;
        }
      }
      if (Refused(failure)) return std::nullopt;
      throw;
    }
  }
}

void AgentCheckpoint::SetAfterFullLook(LaneSession& lane, const std::string& key, int64_t below) {
  if (!kept_) return;
  TADOQuery& query = lane.checkpoint;
  try {
    query.SetSQL(kSetAfterFullLook);
    query.Parameters() = {key, agent_, std::to_string(below)};
    query.ExecSQL();
  } catch (const EOleException& failure) {
    if (!Refused(failure)) throw;
  }
}

bool AgentCheckpoint::Move(LaneSession& lane, const std::string& key, const CheckpointMove& move) {
  if (!kept_) return false;
  TADOQuery& query = lane.checkpoint;
  try {
    query.SetSQL(kMoveCheckpoint);
    query.Parameters() = {std::to_string(move.to), key, std::to_string(move.from)};
    // No row matches when the key is absent or below_idx differs from move.from; that gives false
    // without an exception.
    return query.ExecSQL().rows_affected == 1;
  } catch (const EOleException& failure) {
    if (!Refused(failure)) throw;
    return false;
  }
}

}  // namespace grade_migrate
