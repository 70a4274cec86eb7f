// The tool's three connections, its six statements and the agent's claim.
#ifndef GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_
#define GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "db/session/agent_claim.h"
#include "migration_settings.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"

namespace grade_migrate {

// Owned by the driver for the whole run. A pass's rows are written on a
// connection of their own while a later batch is read on the two others, so
// each statement belongs to one connection and is used by one thread at a
// time. A batch is read in two halves at once: the source statement reads
// the first, after the middle statement has found where the second begins,
// and the boundary statement looks at the rows around the batch, on
// connection, while the rows statement reads the second half on
// rows_connection. The target statement runs the inserts and the check
// statement reads the written rows back, on write_connection; while no write
// is under way, the check statement also takes a part of the look for the
// agent's pending rows. Each keeps its text prepared from pass to pass.
// All connections are to the same server.
struct DatabaseObjects {
  std::unique_ptr<TADOConnection> connection;
  std::unique_ptr<TADOConnection> rows_connection;
  std::unique_ptr<TADOConnection> write_connection;
  std::unique_ptr<TADOQuery> source;
  std::unique_ptr<TADOQuery> boundary;
  std::unique_ptr<TADOQuery> middle;
  std::unique_ptr<TADOQuery> rows;
  std::unique_ptr<TADOQuery> target;
  std::unique_ptr<TADOQuery> check;
  // On write_connection, so that what a run writes is covered by its claim:
  // a named lock goes with the session that writes. Made at the first
  // connect and kept across reconnects, so that the run keeps its claim.
  std::unique_ptr<AgentClaim> claim;
  // The entry of MigrationSettings::servers connected to.
  size_t server = 0;
  // How many times the connections were opened, the first time included.
  uint64_t connects = 0;
};

// The connection string made from the settings: the ODBC provider with the
// data source, server, credentials, database and port as its Extended
// Properties. Holds the password: never print it.
std::string BuildConnectionString(const MigrationSettings& settings);

// Creates the connection, then the statements, unconnected. CoInitialize
// must have run.
DatabaseObjects CreateDatabaseObjects();

// Opens the connections to the first of the settings' servers that answers,
// makes their sessions refuse values that do not fit a column rather than
// alter them, on a cluster node makes their reads wait for the cluster, takes
// the agent's claim (AgentClaim), attaches the statements and turns parameter
// parsing off on the source and rows statements (their texts assign user
// variables with ":="). Throws EDatabaseError when no server can be
// connected to (with the first one's message) or another run holds the agent
// ("Another run for agent '<agent>' is in progress"), EOleException when the
// server refuses the session's set-up; the statements are then left
// unattached.
void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings);

// After a connection was lost: closes them all and connects again as
// ConnectDatabase does, trying the server they were on first and then the
// ones after it in the list. The claim of the run is kept, not refused.
// Throws as ConnectDatabase; the connections then stay closed.
void ReconnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings);

// Whether failure means the connection is gone (an 08 SQLSTATE, a server
// gone away, a connection lost or never reopened), so that the next pass
// must connect again.
bool LostConnection(const Exception& failure);

// Gives up the claim, then releases the check, target, rows, middle,
// boundary and source statements and the connections. Never throws; safe on
// objects never connected.
void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_DATABASE_CONNECTION_H_
