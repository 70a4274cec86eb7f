// What each session of a run is made ready with once it is connected, and
// the end of the sessions a run left behind when its connections were lost.
#ifndef GRADE_MIGRATE_DB_SESSION_SESSION_SETUP_H_
#define GRADE_MIGRATE_DB_SESSION_SESSION_SETUP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/session/lane.h"

namespace grade_migrate {

// Makes the session strict (a value that does not fit its column is refused
// rather than cut or replaced, whatever mode the server runs in), on a
// cluster node makes its reads wait until the node has applied what the
// cluster committed before, and records its id and the server's start in
// session. Whether the server is a cluster node. Throws EOleException when
// the server refuses a statement.
bool PrepareSession(LaneSession& session);

// The sessions of an earlier connect of this run, as PrepareSession
// recorded them.
struct EndedSessions {
  std::vector<int64_t> ids;
  int64_t server_start = 0;
  // The entry of MigrationSettings::servers they were on.
  size_t server = 0;
};

// Ends those of ended that the server still holds, when session is on the
// same entry of the list and the same server run as theirs (ids are unique
// only within one), at entry server. A lost connection
// may leave its session on the server for a while, holding the named lock
// and counting against the login's connections. Whether one of them was
// ended. Throws nothing but std::bad_alloc: an id already gone is no failure.
bool EndSessions(LaneSession& session, const EndedSessions& ended, size_t server);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_SESSION_SETUP_H_
