#include "db/pending_count.h"

#include "platform/ado_query.h"

namespace grade_migrate {
namespace {

// The batch query's exclusion: no ct_grade_core row has the idx as out_id,
// found through the out_id index.
constexpr const char* kCountPendingRows =
    "select count(*) value from player_grade left join ct_grade_core on out_id = idx "
    "where plgr_agentid = ? and out_id is null";

}  // namespace

int32_t CountPendingRows(TADOConnection& connection, const std::string& agent) {
  TADOQuery query;
  query.SetConnection(&connection);
  query.SetSQL(kCountPendingRows);
  query.Parameters() = {agent};
  query.Open();
  return query.FieldByName("value").AsInteger();
}

}  // namespace grade_migrate
