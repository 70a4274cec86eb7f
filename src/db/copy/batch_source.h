// The batch source: the queries that read a batch of the agent's pending
// rows, ranked within their matches, and the looks around it, each on the
// session of a lane given to it, and the joining of a batch read in two
// halves. No threads here: the pipeline says which lane runs what. The
// reading of a batch's rows is in batch_read.cc, the rest in batch_source.cc.
#ifndef GRADE_MIGRATE_DB_COPY_BATCH_SOURCE_H_
#define GRADE_MIGRATE_DB_COPY_BATCH_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/copy/copy_queries.h"
#include "db/copy/match_ranks.h"
#include "db/session/lane.h"
#include "platform/result_set.h"

namespace grade_migrate {

// The rows a pass copies at most.
constexpr int32_t kBatchSize = 1000;
// The rows of a batch's first half, when it is read in two.
constexpr int32_t kHalf = kBatchSize / 2;
// The second half holds the row where the halves meet, then the rows after
// the first half up to the batch's lookahead row.
constexpr int32_t kAfterFirst = kBatchSize + 1 - kHalf;
constexpr int32_t kRest = 1 + kAfterFirst;

// A batch as the batch query fetched it, with its rows in idx order.
struct FetchedBatch {
  // Empty once the rows are read into their records.
  ResultSet result;
  // The record numbers of result's rows to copy, in idx order, with their
  // idx and their ranks: as the server gave them, each from the batch's row
  // before it, until RankBatch makes them each row's rank among all the
  // agent's rows of its match.
  std::vector<int32_t> rows;
  std::vector<int64_t> idx;
  std::vector<int32_t> ranks;
  // How each row stands to the row before it, once ranked.
  std::vector<RowLink> links;
  // Read without a look at ct_grade_core, as every row of the agent above
  // its bound is pending: no copied row lies between two of its rows.
  bool fresh = false;
};

// The batches read but not stored yet, whose ranks a batch after them goes
// on from.
using Unwritten = std::vector<const FetchedBatch*>;

// The bound above which the batch after one ending at idx is read; none when
// idx is outside the range of out_id, whose reading fails that row.
std::optional<int32_t> BoundAfter(int64_t idx);

// `value` of the one-row look that set prepared on session.look; none when
// it has no row.
std::optional<std::string> IndexName(LaneSession& session, void (*set)(TADOQuery&));

// The highest out_id of ct_grade_core; the lowest int64_t when it is empty.
int64_t TopOutId(LaneSession& session);

// The lowest and the highest idx of the agent's rows, from from on when
// given; none when it has none there.
std::optional<std::pair<int64_t, int64_t>> AgentSpan(LaneSession& session, const std::string& agent,
                                                     std::optional<int64_t> from);

// The lowest idx of the agent's pending rows within span, if any.
std::optional<int64_t> PendingIn(LaneSession& session, const std::string& agent,
                                 const BatchIndexes& indexes, std::optional<IdxSpan> span);

// The idx of the agent's row at place above above, pending or not; none
// when it has fewer there.
std::optional<int64_t> AgentRowAt(LaneSession& session, const std::string& agent,
                                  const BatchIndexes& indexes, int32_t above, int32_t place);

// At most rows of the agent's pending rows above above (all of them above
// it when fresh), ranked by the server and put in idx order here: in one
// query when the last one on session had small texts, else in pieces of a
// few MB of texts, each ranked anew from the last row of the one before. Throws
// EOleException when the server refuses the query, EDatabaseError when the
// ranks show that it ranked the rows in another order.
FetchedBatch ReadRanked(LaneSession& session, const std::string& agent,
                        std::optional<int32_t> above, const BatchIndexes& indexes, int32_t rows,
                        bool fresh);

// Gives each row of batch its rank among all the agent's rows of its match:
// a row after a gap (the first one too) goes on from the rank of the agent's
// row just before it when that row is of the same match, the rank it was
// copied with, or the one it is being written with when it is in one of the
// unwritten batches; the others go on from the batch's row before them.
// Copied rows can lie between two rows of a batch that is not fresh: the
// agent's rows in the batch's span are then looked at in the index. Two
// looks at most. Throws EOleException when the server refuses one.
void RankBatch(LaneSession& session, const std::string& agent, const BatchIndexes& indexes,
               FetchedBatch& batch, const Unwritten& unwritten);

// Adds second, the second half of a batch whose first half is first, to
// first, neither ranked yet. The second half begins at the agent's kHalf-th
// row above the first half's bound and ranks anew from there; the two join
// up at first's last row. False when they do not: the second half ends before the batch does
// (copied rows lie within it), or the pending rows changed in between.
bool JoinHalves(FetchedBatch& first, FetchedBatch&& second);

// Adds the rows of second from begin up to end, in idx order, to first,
// neither ranked yet, and second's result after first's.
void AppendRows(FetchedBatch& first, FetchedBatch&& second, size_t begin, size_t end);

// Cuts a ranked batch to the rows a pass copies (RowsToCopy).
void CutToPass(FetchedBatch& batch);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_BATCH_SOURCE_H_
