#include "db/session/session_setup.h"

#include <cstdlib>
#include <string>

#include "db/session/agent_claim.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr const char* kStrictSession =
    "set session sql_mode = concat_ws(',', nullif(@@session.sql_mode, ''), 'STRICT_ALL_TABLES')";

// A node that lags behind never shows rows as pending that another node's
// run has copied.
constexpr const char* kCausalReads = "set session wsrep_sync_wait = 1";

// The session's id, and when the server started, in whole seconds.
constexpr const char* kSessionIdentity =
    "select connection_id() id, cast(unix_timestamp() - (select variable_value from "
    "information_schema.global_status where variable_name = 'UPTIME') as signed) start";

// The server start is worked out from its uptime and its clock, each in whole
// seconds: two readings of one start may differ by one.
constexpr int64_t kStartTolerance = 1;

}  // namespace

bool PrepareSession(LaneSession& session) {
  TADOQuery& look = session.look;
  look.SetSQL(kStrictSession);
  look.Parameters().clear();
  look.ExecSQL();
  const bool on_cluster = IsClusterNode(session.connection);
  session.on_cluster = on_cluster;
  if (on_cluster) {
    look.SetSQL(kCausalReads);
    look.ExecSQL();
  }
  look.SetSQL(kSessionIdentity);
  look.Open();
  session.id = look.FieldByName("id").AsLargeInt();
  session.server_start = look.FieldByName("start").AsLargeInt();
  look.Close();
  return on_cluster;
}

bool EndSessions(LaneSession& session, const EndedSessions& ended, size_t server) {
  if (ended.ids.empty() || ended.server != server ||
      std::llabs(ended.server_start - session.server_start) > kStartTolerance) {
    return false;
  }
  bool any = false;
  for (int64_t id : ended.ids) {
    // An id the tool read from the server itself, not outside input.
    session.look.SetSQL("kill connection " + std::to_string(id));
    session.look.Parameters().clear();
    try {
      session.look.ExecSQL();
      any = true;
    } catch (const Exception&) {
      // Gone already, or not ours to end.
    }
  }
  return any;
}

}  // namespace grade_migrate
