// The run's lanes to the server and the agent's claim.
#ifndef GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_
#define GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/session/agent_claim.h"
#include "db/session/lane.h"
#include "migration_settings.h"
#include "platform/exceptions.h"

namespace grade_migrate {

// Owned by the driver for the whole run. The copy works on three lanes, each
// a connection of its own when the server allows as many: the read lane
// reads a batch (its first half when read in two), the rows lane the second
// half, and the write lane writes a pass's rows, under the claim, while the
// others read ahead. With two connections the read lane also reads the
// second half; with one, all three are one lane and nothing overlaps. The
// rows, ranks and lines of a run are the same either way. All connections
// are to the same server.
struct DatabaseObjects {
  // As many as MigrationSettings::connections; the first open_lanes of them
  // are connected.
  std::vector<std::unique_ptr<Lane>> lanes;
  size_t open_lanes = 0;
  // Made at the first connect and kept across reconnects, so that the run
  // keeps its claim; used on the write lane's thread only. A named lock goes
  // with the session that writes, so that what the run writes is covered.
  std::unique_ptr<AgentClaim> claim;
  // The entry of MigrationSettings::servers connected to.
  size_t server = 0;
  // How many times the lanes were connected and the claim taken, the first
  // time included: what the run learnt of the tables holds for one of these.
  uint64_t connects = 0;
  // Set by a connect that opened fewer lanes than asked for, because the
  // server refused a further connection: the line that says so. The driver
  // prints it and clears it.
  std::string fewer_lanes;

  Lane& read() { return *lanes[0]; }
  Lane& rows() { return *lanes[open_lanes == 3 ? 1 : 0]; }
  // The read lane while none is open, whose statements then fail as on a
  // lost connection.
  Lane& write() { return *lanes[open_lanes == 0 ? 0 : open_lanes - 1]; }
  // Whether the rows lane is a connection apart from the read lane's, so
  // that a batch can be read in two halves at once.
  bool rows_apart() { return &rows() != &read(); }
};

// The connection string made from the settings: the ODBC provider with the
// data source, server, credentials, database and port as its Extended
// Properties. Holds the password: never print it.
std::string BuildConnectionString(const MigrationSettings& settings);

// Creates settings.connections lanes, unconnected. CoInitialize must have run.
DatabaseObjects CreateDatabaseObjects(const MigrationSettings& settings);

// Opens the read lane's connection to the first of the settings' servers
// that answers, then the others to the same server, one after the other,
// until the server refuses one for a limit on connections (the run goes on
// with those open, and fewer_lanes says so); makes their sessions refuse
// values that do not fit a column rather than alter them, on a cluster node
// makes their reads wait for the cluster, and takes the agent's claim
// (AgentClaim) on the write lane. Throws EDatabaseError when no server can
// be connected to (with the first one's message), another connection fails,
// or another run holds the agent ("Another run for agent '<agent>' is in
// progress"), EOleException when the server refuses the session's set-up;
// the lanes are then left closed.
void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings);

// After a connection was lost: closes every lane and connects again as
// ConnectDatabase does, trying the server they were on first and then the
// ones after it in the list. The sessions of the run's last connect that the
// server still holds are ended first (a login may end its own), so that
// their connections count no more and the claim that the old writing session
// may still hold is taken back rather than refused. Throws as
// ConnectDatabase; the lanes then stay closed.
void ReconnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings);

// Whether failure is a connect that the server refused for a connection
// limit: the login's or the server's max_user_connections (1226, 1203) or
// max_connections (1040). The connect's failure carries no error number, so
// this goes by the server's message.
bool ConnectionLimitReached(const Exception& failure);

// Whether failure leaves the statement's fate unknown, or its transaction
// gone: the statement never got its answer (time-out, interruption, lost
// connection), or the transaction was rolled back as a whole (a deadlock, a
// cluster's certification failure).
bool FateUnknown(const EOleException& failure);

// Whether failure means the connection is gone (an 08 SQLSTATE, a server
// gone away, a connection lost or never reopened), so that the next pass
// must connect again.
bool LostConnection(const Exception& failure);

// Gives up the claim, then closes the lanes and lets them go. Never throws;
// safe on objects never connected.
void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_
