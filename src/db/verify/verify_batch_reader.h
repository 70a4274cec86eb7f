// --verify's reading of one agent's rows with their copies: a batch at a
// time, each in two halves at once.
#ifndef GRADE_MIGRATE_DB_VERIFY_VERIFY_BATCH_READER_H_
#define GRADE_MIGRATE_DB_VERIFY_VERIFY_BATCH_READER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/copy/grade_row_reader.h"
#include "db/session/task_thread.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"
#include "platform/result_set.h"

namespace grade_migrate {

// The columns of a batch's rows, found once per half: the source row's, as
// the copy reads them, `same` (whether its match key equals the key of the
// agent's row before it, by the server's comparison; NULL when either is
// NULL or the row begins the half), and those of one of its copies, NULL
// with copy_of when it has none.
struct BatchRowColumns : SourceRowColumns {
  explicit BatchRowColumns(ResultSet& half);

  TField& same;
  TField &copy_of, &agent_id, &game_id, &player_id, &nick_name, &player_core, &room_code;
  TField &room_type, &room_card, &owner_id, &owner_card, &create_time, &makewar_time;
  TField &over_time, &is_done, &out_sub_id;
};

// Reads the agent's player_grade rows in batches of at most 1000 by idx,
// each row once per copy in ct_grade_core (ordered by its id) or once when
// it has none. A batch is read in two halves at once: the first on the
// connection given first, from the calling thread, the second on the other,
// from a thread the reader keeps for its whole life. Writes nothing and
// takes no lock.
class VerifyBatchReader {
 public:
  // Handed the halves of a batch in idx order (BatchRowColumns are its
  // columns). A half that does not begin at the agent's first row begins
  // at a row handed over before, while that row is there: the last of the
  // batch before, or the first half's last.
  using HalfCheck = std::function<void(ResultSet& half)>;

  // Asks for the index the batches are read through. Both connections must
  // be open, to the same database; they and agent must outlive the reader.
  // Throws EOleException when the server refuses the query.
  VerifyBatchReader(TADOConnection& connection, TADOConnection& second, const std::string& agent);

  // Reads the batch that begins at the agent's row from, or at its first
  // row, and hands its halves to check: the first while the second is being
  // read. True when a batch follows, which begins at the last row handed to
  // check (at from when there was none). Throws EOleException when the
  // server refuses a query, and what check throws, once the second half's
  // reading has ended.
  bool ReadBatch(std::optional<int32_t> from, const HalfCheck& check);

 private:
  std::optional<int32_t> RowAt(std::optional<int32_t> from, int32_t place);
  ResultSet ReadHalf(TADOQuery& query, std::optional<int32_t> from) const;
  std::string AgentIndexHint();

  const std::string& agent_;
  // The calling thread's: the first halves and the looks at the index.
  TADOQuery query_;
  // second_half_thread_'s: the second halves.
  TADOQuery second_;
  // Set once, before any second half is read; read by both threads.
  std::string agent_index_hint_;
  // Last: it lets the second half under way end before the rest goes.
  TaskThread second_half_thread_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_VERIFY_VERIFY_BATCH_READER_H_
