/*
 * Runs the looks that surround a batch's read and turns the server's ranks into ranks that carry
 * on matches already copied or still being written. Batches are joined first, since AppendRows
 * does not extend links; RankBatch then builds the links and ranks, and CutToPass uses the links
 * to shorten the batch. Most looks share session.look, so a result must be used up before the next
 * one opens.
 */
#include "db/copy/batch_source.h"

#include <algorithm>
#include <limits>
#include <map>

#include "db/copy/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The rank that batch gives the row idx, when it holds that row.
std::optional<int32_t> RankIn(const FetchedBatch& batch, int64_t row) {
  // The binary search needs batch.idx in ascending order, and ranks parallel to it.
  auto found = std::lower_bound(batch.idx.begin(), batch.idx.end(), row);
  if (found == batch.idx.end() || *found != row) return std::nullopt;
  return batch.ranks[static_cast<size_t>(found - batch.idx.begin())];
}

// The rows of batch after a gap, each with the agent's row just before it:
// where copied rows lie between it and the batch's row before it.
std::vector<IdxPair> RowsAfterGaps(LaneSession& session, const std::string& agent,
                                   const BatchIndexes& indexes, const std::vector<int32_t>& idx) {
  std::vector<IdxPair> after_gaps;
  TADOQuery& look = session.look;
  SetRowsBeforeQuery(look, agent, indexes, idx);
  look.Open();
  const TField& row = look.FieldByName("idx");
  const TField& before = look.FieldByName("prev");
  std::optional<int32_t> previous;
  for (; !look.Eof(); look.Next()) {
    const int32_t at = row.AsInteger();
    // With batch rows 10 and 14 and the agent's row 12 already copied, 14 has prev 12, not 10, and
    // {14, 12} is noted. The batch's first row is not noted here, having no previous; RankBatch
    // treats it as after a gap anyway.
    if (previous && !before.IsNull() && before.AsInteger() != *previous) {
      after_gaps.push_back({at, before.AsInteger()});
    }
    previous = at;
  }
  look.Close();
  return after_gaps;
}

// The rank of the agent's row just before first and each row of
// after_gaps, where that row is of the same match and its rank is known:
// the rank it was copied with, or the one it is being written with when it
// is in one of the unwritten batches.
std::map<int64_t, int32_t> RanksBefore(LaneSession& session, const std::string& agent,
                                       int32_t first, const std::vector<IdxPair>& after_gaps,
                                       const Unwritten& unwritten) {
  std::map<int64_t, int32_t> given;
  TADOQuery& look = session.look;
  SetMatchesBeganQuery(look, agent, first, after_gaps);
  look.Open();
  const TField& row = look.FieldByName("idx");
  const TField& before = look.FieldByName("prev");
  const TField& rank = look.FieldByName("value");
  for (; !look.Eof(); look.Next()) {
    const int64_t of = row.AsLargeInt();
    if (given.count(of) != 0) continue;  // a second copy of the row before
    std::optional<int32_t> known;
    if (!rank.IsNull()) known = rank.AsInteger();
    // A rank stored with the copy wins; the unwritten batches are searched only when the look gave
    // null. A row whose rank stays unknown gets no entry.
    for (auto batch = unwritten.begin(); !known && batch != unwritten.end(); ++batch) {
      known = RankIn(**batch, before.AsLargeInt());
    }
    if (known) given[of] = *known;
  }
  look.Close();
  return given;
}

// `value` of the look that query holds, open; none when it has no row.
std::optional<int64_t> Value(TADOQuery& query) {
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  return query.FieldByName("value").AsLargeInt();
}

}  // namespace

std::optional<int32_t> BoundAfter(int64_t idx) {
  // The bounds of the queries are 32-bit, so an idx outside that range gives none instead of being
  // cut to a wrong value.
  if (idx < std::numeric_limits<int32_t>::min() || idx > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(idx);
}

std::optional<std::string> IndexName(LaneSession& session, void (*set)(TADOQuery&)) {
  set(session.look);
  session.look.Open();
  if (session.look.IsEmpty()) return std::nullopt;
  return session.look.FieldByName("value").AsString();
}

int64_t TopOutId(LaneSession& session) {
  SetTopOutIdQuery(session.look);
  session.look.Open();
  const TField& top = session.look.FieldByName("value");
  // An empty result of the maximum comes as null; the lowest value then stands below any real id.
  return top.IsNull() ? std::numeric_limits<int64_t>::min() : top.AsLargeInt();
}

std::optional<std::pair<int64_t, int64_t>> AgentSpan(LaneSession& session, const std::string& agent,
                                                     std::optional<int64_t> from) {
  SetAgentSpanQuery(session.look, agent, from);
  session.look.Open();
  if (session.look.IsEmpty()) return std::nullopt;
  return std::make_pair(session.look.FieldByName("first").AsLargeInt(),
                        session.look.FieldByName("last").AsLargeInt());
}

std::optional<int64_t> PendingIn(LaneSession& session, const std::string& agent,
                                 const BatchIndexes& indexes, std::optional<IdxSpan> span) {
  SetFirstPendingQuery(session.look, agent, indexes, span);
  return Value(session.look);
}

std::optional<int64_t> AgentRowAt(LaneSession& session, const std::string& agent,
                                  const BatchIndexes& indexes, int32_t above, int32_t place) {
  // Uses session.place, which leaves a result held in session.look undisturbed.
  SetAgentRowAtQuery(session.place, agent, indexes, above, place);
  return Value(session.place);
}

void RankBatch(LaneSession& session, const std::string& agent, const BatchIndexes& indexes,
               FetchedBatch& batch, const Unwritten& unwritten) {
  std::vector<int32_t> idx;
  for (int64_t row : batch.idx) {
    std::optional<int32_t> in_range = BoundAfter(row);
    if (!in_range) break;  // its reading fails: no rank is read past it
    idx.push_back(*in_range);
  }
  std::vector<IdxPair> after_gaps;
  // A fresh batch skips this look, as does a single row, which has no row before it in the batch
  // to be parted from.
  if (!batch.fresh && idx.size() > 1) after_gaps = RowsAfterGaps(session, agent, indexes, idx);
  std::map<int64_t, int32_t> given;
  if (!idx.empty()) given = RanksBefore(session, agent, idx.front(), after_gaps, unwritten);
  batch.links.assign(batch.idx.size(), RowLink{});
  size_t gap = 0;
  for (size_t i = 0; i < batch.idx.size(); ++i) {
    // The gaps come in the batch's idx order, so one index walks both lists. The first row counts
    // as after a gap because its match may have begun before the batch.
    const bool after_gap =
        i == 0 || (gap < after_gaps.size() && after_gaps[gap].idx == batch.idx[i]);
    if (after_gap && i > 0) ++gap;
    RowLink& link = batch.links[i];
    // Only whether the server's rank exceeds 1 matters here, so ranks that restart at a joined
    // piece still serve. For ranks 1, 2, 3 with a gap before the third row, continues is false,
    // true, false, and the third row relies on given instead.
    link.continues = !after_gap && batch.ranks[i] > 1;
    if (!after_gap) continue;
    if (auto found = given.find(batch.idx[i]); found != given.end()) link.given = found->second;
  }
  batch.ranks = MatchRanks(batch.links);
}

bool JoinHalves(FetchedBatch& first, FetchedBatch&& second) {
  // A first half that is not full has reached the end of the pending rows, so second is dropped.
  if (first.idx.size() < static_cast<size_t>(kHalf)) return true;
  auto last = std::lower_bound(second.idx.begin(), second.idx.end(), first.idx.back());
  // The halves must overlap at first's last row; without it, nothing shows that no row lies
  // between them.
  if (last == second.idx.end() || *last != first.idx.back()) return false;
  const auto at = static_cast<size_t>(last - second.idx.begin());
  const size_t wanted = at + 1 + kAfterFirst;
  // A full second half that ends before the wanted rows may have more behind it, so the join is
  // refused. One that is not full has simply run out, and a shorter batch is right.
  if (second.idx.size() == static_cast<size_t>(kRest) && second.idx.size() < wanted) return false;
  const size_t rows = std::min(wanted, second.rows.size());
  AppendRows(first, std::move(second), at + 1, rows);
  return true;
}

void AppendRows(FetchedBatch& first, FetchedBatch&& second, size_t begin, size_t end) {
  // Taken before the append, which changes the count. Row numbers start at 1: with 64 records in
  // first, record 2 of second becomes 66. The whole result of second is appended, and records
  // outside begin to end are just not listed in rows.
  const int32_t offset = first.result.RecordCount();
  first.result.Append(std::move(second.result));
  for (size_t i = begin; i < end; ++i) {
    first.rows.push_back(second.rows[i] + offset);
    first.idx.push_back(second.idx[i]);
    first.ranks.push_back(second.ranks[i]);
  }
}

void CutToPass(FetchedBatch& batch) {
  // The four lists are parallel and must be cut to the same length; result keeps its records,
  // which rows no longer names.
  const size_t rows = RowsToCopy(batch.links, kBatchSize);
  batch.rows.resize(rows);
  batch.idx.resize(rows);
  batch.ranks.resize(rows);
  batch.links.resize(rows);
}

}  // namespace grade_migrate
