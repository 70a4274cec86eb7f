#include "db/copy/batch_source.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <numeric>
#include <variant>

#include "db/copy/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The rank that batch gives the row idx, when it holds that row.
std::optional<int32_t> RankIn(const FetchedBatch& batch, int64_t row) {
  auto found = std::lower_bound(batch.idx.begin(), batch.idx.end(), row);
  if (found == batch.idx.end() || *found != row) return std::nullopt;
  return batch.ranks[static_cast<size_t>(found - batch.idx.begin())];
}

// How a row's match key, its values current, compares with the one of the
// row before it (previous), unless it is the first row.
template <size_t N>
KeyChange Compare(const std::array<FieldValue, N>& previous,
                  const std::array<FieldValue, N>& current, bool first) {
  auto null = [](const FieldValue& value) { return std::holds_alternative<std::monostate>(value); };
  if (first || std::any_of(previous.begin(), previous.end(), null) ||
      std::any_of(current.begin(), current.end(), null)) {
    return KeyChange::kRestart;
  }
  return previous == current ? KeyChange::kSame : KeyChange::kUnknown;
}

// The batch of result, its rows in idx order, each with its rank. The
// server may hand a selection back out of the order it ranked in: the rows
// are read by idx. Throws EDatabaseError when the ranks show that the server
// ranked the rows in another order.
FetchedBatch Ordered(ResultSet result) {
  FetchedBatch batch;
  const TField& idx_field = result.FieldByName("idx");
  std::vector<int64_t> idx;
  for (result.First(); !result.Eof(); result.Next()) idx.push_back(idx_field.AsLargeInt());
  batch.rows.resize(idx.size());
  std::iota(batch.rows.begin(), batch.rows.end(), 1);
  std::stable_sort(batch.rows.begin(), batch.rows.end(),
                   [&idx](int32_t a, int32_t b) { return idx[a - 1] < idx[b - 1]; });

  const TField& rank = result.FieldByName("rank");
  const TField& prev = result.FieldByName("prev");
  const TField* key[] = {&result.FieldByName("plgr_agentid"), &result.FieldByName("plgr_gameid"),
                         &result.FieldByName("plgr_roomcode"), &result.FieldByName("plgr_ownerid"),
                         &result.FieldByName("plgr_createtime")};
  std::vector<KeyChange> changes;
  std::array<FieldValue, std::size(key)> previous;
  for (int32_t row : batch.rows) {
    result.SetRecNo(row);
    batch.after_gap.push_back(batch.idx.empty() ||
                              (!prev.IsNull() && prev.AsLargeInt() != batch.idx.back()));
    batch.idx.push_back(idx[row - 1]);
    batch.ranks.push_back(rank.AsInteger());
    std::array<FieldValue, std::size(key)> current;
    for (size_t i = 0; i < current.size(); ++i) current[i] = key[i]->Value();
    changes.push_back(Compare(previous, current, changes.empty()));
    previous = std::move(current);
  }
  if (!RanksFollowKeys(changes, batch.ranks)) {
    throw EDatabaseError("The server ranked the rows of the batch out of their idx order");
  }
  batch.result = std::move(result);
  return batch;
}

// The rank of the agent's row just before each row of idx, where that row
// is of the same match and its rank is known: the rank it was copied with,
// or the one it is being written with when it is in one of the unwritten
// batches.
std::map<int64_t, int32_t> RanksBefore(LaneSession& session, const std::vector<int32_t>& idx,
                                       const Unwritten& unwritten) {
  std::map<int64_t, int32_t> given;
  if (idx.empty()) return given;
  TADOQuery& look = session.look;
  SetMatchesBeganQuery(look, idx);
  look.Open();
  const TField& row = look.FieldByName("idx");
  const TField& before = look.FieldByName("prev");
  const TField& rank = look.FieldByName("value");
  for (; !look.Eof(); look.Next()) {
    const int64_t of = row.AsLargeInt();
    if (given.count(of) != 0) continue;  // a second copy of the row before
    std::optional<int32_t> known;
    if (!rank.IsNull()) known = rank.AsInteger();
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
  return top.IsNull() ? std::numeric_limits<int64_t>::min() : top.AsLargeInt();
}

std::optional<std::pair<int64_t, int64_t>> AgentSpan(LaneSession& session,
                                                     const std::string& agent) {
  SetAgentSpanQuery(session.look, agent);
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
  SetAgentRowAtQuery(session.place, agent, indexes, above, place);
  return Value(session.place);
}

FetchedBatch ReadRanked(LaneSession& session, const std::string& agent,
                        std::optional<int32_t> above, const BatchIndexes& indexes, int32_t rows,
                        bool fresh) {
  SetSourceBatchQuery(session.batch, agent, above, indexes, rows, fresh);
  session.batch.Open();
  return Ordered(session.batch.TakeResult());
}

void RankBatch(LaneSession& session, FetchedBatch& batch, const Unwritten& unwritten) {
  std::vector<int32_t> after_gap;
  for (size_t i = 0; i < batch.idx.size(); ++i) {
    if (std::optional<int32_t> idx = BoundAfter(batch.idx[i]); idx && batch.after_gap[i]) {
      after_gap.push_back(*idx);
    }
  }
  const std::map<int64_t, int32_t> given = RanksBefore(session, after_gap, unwritten);
  batch.links.resize(batch.idx.size());
  for (size_t i = 0; i < batch.idx.size(); ++i) {
    RowLink& link = batch.links[i];
    link.continues = !batch.after_gap[i] && batch.ranks[i] > 1;
    if (!batch.after_gap[i]) continue;
    if (auto found = given.find(batch.idx[i]); found != given.end()) link.given = found->second;
  }
  batch.ranks = MatchRanks(batch.links);
}

bool JoinHalves(FetchedBatch& first, FetchedBatch&& second) {
  if (first.idx.size() < static_cast<size_t>(kHalf)) return true;
  auto last = std::lower_bound(second.idx.begin(), second.idx.end(), first.idx.back());
  if (last == second.idx.end() || *last != first.idx.back()) return false;
  const auto at = static_cast<size_t>(last - second.idx.begin());
  const size_t wanted = at + 1 + kAfterFirst;
  if (second.idx.size() == static_cast<size_t>(kRest) && second.idx.size() < wanted) return false;
  const size_t rows = std::min(wanted, second.rows.size());
  const int32_t offset = first.result.RecordCount();
  first.result.Append(std::move(second.result));
  for (size_t i = at + 1; i < rows; ++i) {
    first.rows.push_back(second.rows[i] + offset);
    first.idx.push_back(second.idx[i]);
    first.ranks.push_back(second.ranks[i]);
    first.after_gap.push_back(second.after_gap[i]);
  }
  return true;
}

void CutToPass(FetchedBatch& batch) {
  const size_t rows = RowsToCopy(batch.links, kBatchSize);
  batch.rows.resize(rows);
  batch.idx.resize(rows);
  batch.ranks.resize(rows);
  batch.after_gap.resize(rows);
  batch.links.resize(rows);
}

}  // namespace grade_migrate
