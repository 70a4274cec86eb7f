// --verify: the copied rows of one agent against what a copy writes for
// their source rows.
#ifndef GRADE_MIGRATE_DB_VERIFY_COPY_VERIFIER_H_
#define GRADE_MIGRATE_DB_VERIFY_COPY_VERIFIER_H_

#include <string>

#include "db/verify/verify_report.h"
#include "platform/ado_connection.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Walks every row of the agent in player_grade in idx order, ranking it by
// the copy's rule over all of the agent's rows (its place in its run of
// consecutive rows with equal match keys, the key compared by the server;
// a NULL key gives rank 1 and ends the run), and compares each ct_grade_core
// row whose out_id is its idx with the record a copy writes for it: the
// rank, the player the decoder finds at that rank, and every other column.
// A row whose expected value cannot be worked out (malformed game
// information, a value no reading takes) counts as differing in that part.
// Then counts the ct_grade_core rows of the agent whose out_id is no idx of
// the agent's rows. Reads the rows in batches of at most 1000 by idx, each
// in two halves at once, the second on the connection second from a thread
// kept for the whole run, and keeps one batch at a time; writes nothing and
// takes no lock. Both connections must be open, to the same database; format
// is the locale's, as a run reads its date-times with. Throws EOleException
// when the server refuses a query.
VerifyReport VerifyCopies(TADOConnection& connection, TADOConnection& second,
                          const std::string& agent, const FormatSettings& format);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_VERIFY_COPY_VERIFIER_H_
