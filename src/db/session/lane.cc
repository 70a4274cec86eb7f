/*
 * Switches the seven statements of a session together between its connection and none, so none
 * stays attached at a close.
 */
#include "db/session/lane.h"

namespace grade_migrate {

void LaneSession::Attach(bool attach) {
  TADOConnection* to = attach ? &connection : nullptr;
  for (TADOQuery* statement : {&batch, &place, &look, &insert, &check, &checkpoint, &claim}) {
    statement->SetConnection(to);
  }
  batch.SetParamCheck(false);
}

}  // namespace grade_migrate
