// The table grade_migrate_claim, where a run on a Galera node claims its
// agent: its statements, and whether its shape can hold the claim.
#ifndef GRADE_MIGRATE_DB_SESSION_CLAIM_TABLE_H_
#define GRADE_MIGRATE_DB_SESSION_CLAIM_TABLE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/session/claim_row.h"
#include "platform/ado_connection.h"

namespace grade_migrate {

// The statement that adds the column node, which a table made before it
// lacks; a run adds it when it is missing.
inline constexpr const char* kAddNodeColumn =
    "ALTER TABLE grade_migrate_claim ADD COLUMN node VARCHAR(255) NOT NULL DEFAULT ''";

// A column of the claim table as information_schema describes it.
struct ClaimColumn {
  std::string data_type;               // lower case: "varchar", "datetime"
  std::string column_type;             // in full: "varchar(64)"
  std::optional<int64_t> char_length;  // of a text or binary column
  std::string charset;                 // of a text column; empty for others
  bool nullable = true;
  bool has_default = false;
  bool server_filled = false;  // auto_increment or generated
};

// What the server's catalog tells of grade_migrate_claim in the
// connection's database.
struct ClaimTableShape {
  bool exists = false;
  std::string engine;
  std::map<std::string, ClaimColumn> columns;  // by lower-case name
  bool has_primary_key = false;
  // A primary or unique key of the whole of claim_key and nothing else:
  // only that keeps a second row of one agent out.
  bool key_unique = false;
};

// One thing that keeps the table from holding the claim, and the statement
// that mends it.
struct ClaimTableFault {
  std::string what;
  std::string mend;
};

// Reads the table's shape. Throws EOleException when the server refuses a
// query.
ClaimTableShape ReadClaimTable(TADOConnection& connection);

// Creates the table as sql/schema.sql has it. Throws EOleException when the
// server refuses it (no CREATE privilege).
void CreateClaimTable(TADOConnection& connection);

// What keeps shape, a table that exists, from holding row on the node of
// address node and from keeping two runs of one agent apart: the engine
// (the cluster replicates InnoDB only), the key, the columns and their
// types, a column the claim leaves empty that may not be; none when it
// serves. A missing node column is no fault (a run adds it). Throws
// EOleException when the server refuses a query.
std::vector<ClaimTableFault> ClaimTableFaults(TADOConnection& connection,
                                              const ClaimTableShape& shape, const ClaimRow& row,
                                              const std::string& node);

// Whether the character set charset, as the catalog names it, holds text
// (UTF-8) without a character lost or replaced. Throws EOleException when
// the server refuses the query, EDatabaseError for a name that is not one.
bool CharsetHolds(TADOConnection& connection, const std::string& charset, const std::string& text);

// A name from the server's catalog, checked before it is pasted into a
// statement: only letters, digits and underscores, as every character set
// and collation is named. Throws EDatabaseError "Unexpected <what> '<name>'".
const std::string& CheckedName(const std::string& name, const std::string& what);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_CLAIM_TABLE_H_
