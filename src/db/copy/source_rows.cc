/*
 * Counts the agent's rows as a task on the read lane and waits for the answer, turning a failure
 * into an empty result.
 */
#include "db/copy/source_rows.h"

#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {

std::optional<int64_t> CountSourceRows(Lane& read, const std::string& agent) {
  try {
    return read
        .Run([&agent](LaneSession& session) {
          TADOQuery query;
          query.SetConnection(&session.connection);
          query.SetSQL("select count(*) value from player_grade where plgr_agentid = ?");
          query.Parameters() = {agent};
          query.Open();
          return query.FieldByName("value").AsLargeInt();
        })
        .get();
  } catch (const Exception&) {
    // None keeps a failed count apart from 0, which means the agent has no rows.
    return std::nullopt;
  }
}

}  // namespace grade_migrate
