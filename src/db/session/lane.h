// A lane: one connection to the server, the statements that run on it and
// the thread they run on. The session is reachable only from a task run on
// that thread, so that no statement of a connection ever runs on two threads
// at once, whichever part of the copy hands the task over.
#ifndef GRADE_MIGRATE_DB_SESSION_LANE_H_
#define GRADE_MIGRATE_DB_SESSION_LANE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "db/session/task_thread.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// What a lane's tasks work with. The statements are attached to connection
// while it is open and keep their texts prepared from pass to pass, one
// statement for each kind of work so that none is prepared anew each pass.
struct LaneSession {
  TADOConnection connection;
  // The batch query; its parameter parsing is off (the text assigns user
  // variables with ":=").
  TADOQuery batch;
  // Where the second half of a batch read in two begins.
  TADOQuery place;
  // Short looks at the agent's rows: spans, the first pending row, how a
  // match began, the tables' indexes and the highest out_id.
  TADOQuery look;
  // The inserts of a pass, and the read-back of what the server holds.
  TADOQuery insert;
  TADOQuery check;
  // The agent's checkpoint: read, set after a full look, and moved inside a
  // pass's transaction.
  TADOQuery checkpoint;
  // The renewal of the claim (AgentClaim::Renew), in every pass's
  // transaction on a cluster.
  TADOQuery claim;
  // The server's id of the session once it is prepared (CONNECTION_ID()),
  // and when the server it runs on started, in seconds since the epoch: ids
  // are unique for as long as the server runs.
  std::optional<int64_t> id;
  int64_t server_start = 0;
  // Whether the server is a node of a Galera cluster; known once the
  // session is prepared.
  bool on_cluster = false;
  // The bytes of text a row of the last batch query's result held; none
  // before the first.
  std::optional<size_t> text_bytes_per_row;

  // Attaches every statement to the connection, or detaches them all, as
  // the connection must not close under them.
  void Attach(bool attach);
};

// Owned by DatabaseObjects for the whole run; its connection may be closed
// and opened again in between.
class Lane {
 public:
  Lane() = default;
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Runs task(LaneSession&) on the lane's thread, after the tasks handed
  // over before it; in place when called from that thread. The result waits
  // for the task when it goes.
  template <typename F>
  TaskResult<std::invoke_result_t<F&, LaneSession&>> Run(F task) {
    return thread_.Run([this, task = std::move(task)]() mutable { return task(session_); });
  }

 private:
  LaneSession session_;  // used on thread_ only
  TaskThread thread_;    // last: goes first, once its tasks have ended
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_LANE_H_
