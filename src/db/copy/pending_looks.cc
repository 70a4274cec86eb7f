/*
 * Finds where the agent's pending rows begin and keeps the checkpoint in step with it. First fills
 * in the belief's first pending row and checkpoint, which Last and MoveFor then work from.
 * Checkpoint reads and moves go through the write lane and the looks start on the read lane, each
 * waited for before the next begins.
 */
#include "db/copy/pending_looks.h"

namespace grade_migrate {

std::optional<int64_t> PendingLooks::First(RunBelief& belief) {
  std::optional<CheckpointState> state =
      objects_.write()
          .Run([&](LaneSession& s) { return checkpoint_.Read(s, objects_.claim->key()); })
          .get();
  const bool full = !state || state->full_look_due || full_look_asked_;
  looked_at_all_ = looked_at_all_ || full;
  const std::optional<int64_t> from = full ? std::nullopt : std::optional(state->below);
  const PendingBatchReader::Look look =
      objects_.read()
          .Run([&](LaneSession& read) {
            return reader_.FirstPending(read, *belief.indexes, from, std::nullopt);
          })
          .get();
  belief.first_pending = look.first;
  // Where nothing is pending, every row up to the agent's last is copied.
  std::optional<int64_t> below = look.first;
  // With 500 as the agent's last idx and nothing pending, the checkpoint goes to 501, so the next
  // look starts past every copied row.
  if (!below && look.last) below = *look.last + 1;
  if (full) {
    if (below) {
      objects_.write()
          .Run([&](LaneSession& s) {
            checkpoint_.SetAfterFullLook(s, objects_.claim->key(), *below);
          })
          .get();
    }
    // Cleared only once the look and the checkpoint's setting have come back: should either throw,
    // the full look is still asked for.
    full_look_asked_ = false;
    belief.checkpoint = below;
  } else {
    // This look began at the checkpoint, so it can only move up: from 100 to a row found at 140,
    // but not when the row found is 100 itself.
    belief.checkpoint =
        below && *below > state->below ? Moved(state->below, *below) : std::optional(state->below);
  }
  if (!checkpoint_.kept()) belief.checkpoint.reset();
  return look.first;
}

std::optional<int64_t> PendingLooks::Last(RunBelief& belief) {
  if (!belief.first_pending || !belief.copied_up_to) return std::nullopt;
  const std::optional<int64_t> late =
      objects_.read()
          .Run([&](LaneSession& read) {
            return reader_
                .FirstPending(read, *belief.indexes, belief.first_pending, *belief.copied_up_to)
                .first;
          })
          .get();
  // With the checkpoint at 501 and a late row at 320, it goes back to 320; left at 501, a look
  // that starts from it would pass over that row.
  if (late && belief.checkpoint && *late < *belief.checkpoint) {
    belief.checkpoint = Moved(*belief.checkpoint, *late);
  }
  return late;
}

std::optional<CheckpointMove> PendingLooks::MoveFor(const RunBelief& belief,
                                                    const std::vector<GradeRecord>& records) const {
  if (!belief.checkpoint || records.empty()) return std::nullopt;
  // Widened before the addition, so that an out_id of INT32_MAX does not overflow.
  const int64_t past = int64_t{records.back().out_id} + 1;
  if (past <= *belief.checkpoint) return std::nullopt;
  return CheckpointMove{*belief.checkpoint, past};
}

// The checkpoint after a move from from to to in autocommit: to, or none
// when the server held another value.
std::optional<int64_t> PendingLooks::Moved(int64_t from, int64_t to) {
  const bool moved = objects_.write()
                         .Run([&](LaneSession& s) {
                           return checkpoint_.Move(s, objects_.claim->key(), {from, to});
                         })
                         .get();
  return moved ? std::optional(to) : std::nullopt;
}

}  // namespace grade_migrate
