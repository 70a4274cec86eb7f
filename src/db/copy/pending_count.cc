/*
 * Gets the agent's pending count by running the count query on a local statement and reading its
 * one value.
 */
#include "db/copy/pending_count.h"

#include "db/copy/copy_queries.h"
#include "platform/ado_query.h"

namespace grade_migrate {

int32_t CountPendingRows(TADOConnection& connection, const std::string& agent) {
  TADOQuery query;
  query.SetConnection(&connection);
  SetPendingCountQuery(query, agent);
  query.Open();
  return query.FieldByName("value").AsInteger();
}

}  // namespace grade_migrate
