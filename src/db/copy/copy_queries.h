// The statements of the copy: each text with the binding of its values, and
// the fragments they share written once.
#ifndef GRADE_MIGRATE_DB_COPY_COPY_QUERIES_H_
#define GRADE_MIGRATE_DB_COPY_COPY_QUERIES_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grade_record.h"
#include "platform/ado_query.h"
#include "platform/parameter_array.h"

namespace grade_migrate {

// A row's match key over the columns of the table that alias names: the five
// values in the server's text form, joined with no separator; NULL when one
// of them is NULL.
std::string MatchKey(std::string_view alias);

// The indexes that the batch queries read through, by name; none where the
// table has no such index, and the server then chooses.
struct BatchIndexes {
  // player_grade's on (plgr_agentid, idx), in that order and whole: without
  // it, a high idx bound may have the server read every earlier row of the
  // agent again on each pass.
  std::optional<std::string> agent;
  // ct_grade_core's on out_id, first and whole: without it, a target that the
  // server believes empty may be joined from a buffer, and the batch is then
  // found by reading and sorting every pending row of the agent.
  std::optional<std::string> out_id;
};

// Each Set... gives query its text and values; query's parameter parsing
// must be off for the batch query, whose text assigns with ":=".

// The hint that has a table read through the index name, with a blank after
// it; empty for none, or for a name that the server's catalog gave in a form
// that cannot be pasted into a statement.
std::string ForceIndexHint(const std::optional<std::string>& name);

// `value`: the name of an index of player_grade on (plgr_agentid, idx), in
// that order and whole; no row when there is none.
void SetAgentIndexQuery(TADOQuery& query);
// `value`: the name of an index of ct_grade_core that begins with out_id,
// whole; no row when there is none.
void SetOutIdIndexQuery(TADOQuery& query);
// The agent's pending rows with the lowest idx, above above when given, at
// most rows of them, with their ranks in their matches (see the .cc): idx,
// the other eleven columns of player_grade that the copy reads, and `rank`.
// The rows are read through the indexes given, whatever the server would
// choose. fresh says that none of the agent's rows above above can be in
// ct_grade_core: every one of them is then taken as pending, without a look
// at ct_grade_core.
void SetSourceBatchQuery(TADOQuery& query, const std::string& agent, std::optional<int32_t> above,
                         const BatchIndexes& indexes, int32_t rows, bool fresh);
// `value`: the highest out_id of ct_grade_core; NULL when it has none.
void SetTopOutIdQuery(TADOQuery& query);
// `value`: the idx of the agent's row at place (from 1) above above, pending
// or not; no row when it has fewer there. Reads the index on (plgr_agentid,
// idx) alone.
void SetAgentRowAtQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                        int32_t above, int32_t place);
// A span of idx values, both ends included.
struct IdxSpan {
  int32_t first = 0;
  int32_t last = 0;
};
// `first` and `last`: the lowest and the highest idx of the agent's rows,
// from idx from on when given; no row when it has none there.
void SetAgentSpanQuery(TADOQuery& query, const std::string& agent, std::optional<int64_t> from);
// `value`: the lowest idx of the agent's pending rows, within span when
// given; no row when none is pending there. Reads the index of player_grade
// alone, so that the rows copied before are passed over without reading
// them; indexes as for SetSourceBatchQuery.
void SetFirstPendingQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                          std::optional<IdxSpan> span);
// A row and the agent's row just before it.
struct IdxPair {
  int32_t idx = 0;
  int32_t before = 0;
};
// For the row first, and each row of after_gaps with the agent's row just
// before it, when that row is of the same match: `idx`, `prev`, that row's
// idx, and `value`, the rank it was copied with (NULL while ct_grade_core
// does not hold it), a row for each of its copies, in idx order and the
// order the copies were stored. The row before first is looked up here.
void SetMatchesBeganQuery(TADOQuery& query, const std::string& agent, int32_t first,
                          const std::vector<IdxPair>& after_gaps);
// `idx` and `prev`, the idx of the agent's row just before it, pending or
// not, for each row of idx (ascending, at least one), from the (plgr_agentid,
// idx) index alone over the span from its first to its last; NULL for the
// first.
void SetRowsBeforeQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                        const std::vector<int32_t>& idx);
// `value`: the number of the agent's pending rows.
void SetPendingCountQuery(TADOQuery& query, const std::string& agent);
// `value`, one row for each of the agent's rows from idx first to last that
// ct_grade_core holds, ascending.
void SetStoredRowsQuery(TADOQuery& query, const std::string& agent, int32_t first, int32_t last);
// `value`: 1 when ct_grade_core holds every one of the agent's rows from idx
// first to last, else 0. One row back where SetStoredRowsQuery sends them all.
// Where own_commit, it reads what the session has just committed itself
// (OwnCommitRead).
void SetAllStoredQuery(TADOQuery& query, const std::string& agent, int32_t first, int32_t last,
                       bool own_commit);
// `value`: the out_id of each row of ct_grade_core from first to last,
// ascending, read from the out_id index alone, which out_id_hint names
// (ForceIndexHint). The rows of other agents in the span come back too:
// where the span holds few of them, this costs a fraction of the join of the
// two queries above, which looks each of the agent's rows up by itself.
// own_commit as for SetAllStoredQuery.
void SetTargetOutIdsQuery(TADOQuery& query, const std::string& out_id_hint, int32_t first,
                          int32_t last, bool own_commit);
// select, run on a cluster node right after a commit of the session's own,
// without the wait for the node to catch up with the cluster that causal
// reads put before it: the node holds a commit of its own once the commit
// returns. A node behind the cluster can only show fewer rows than there
// are, never more.
std::string OwnCommitRead(std::string_view select);
// `value`: "YES" when the engine of ct_grade_core supports transactions.
void SetTargetIsTransactionalQuery(TADOQuery& query);
// The insert of records, executed once for all with the parameter sets that
// GradeRecordSets made of them (TADOQuery::ExecSQLArray).
void SetInsertGradeRecordsQuery(TADOQuery& query);
// The values of records for that insert, one parameter set each: laid out
// with the records, off the lane that writes them.
ParameterArray GradeRecordSets(std::span<const GradeRecord> records);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_COPY_QUERIES_H_
