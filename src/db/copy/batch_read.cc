#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <variant>

#include "db/copy/batch_source.h"
#include "db/copy/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// About the texts that a piece of a batch read in pieces holds: the driver
// holds a piece's whole result until it is fetched, beside the rows fetched
// before it.
constexpr size_t kPieceTextBytes = 4 << 20;
// The rows of the first piece, read while a row's texts are not known.
constexpr int32_t kFirstPieceRows = 64;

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
  const TField* key[] = {&result.FieldByName("plgr_agentid"), &result.FieldByName("plgr_gameid"),
                         &result.FieldByName("plgr_roomcode"), &result.FieldByName("plgr_ownerid"),
                         &result.FieldByName("plgr_createtime")};
  std::vector<KeyChange> changes;
  std::array<FieldValue, std::size(key)> previous;
  for (int32_t row : batch.rows) {
    result.SetRecNo(row);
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

// At most rows of the agent's pending rows above above, in one query; notes
// on session what a row's texts held.
FetchedBatch ReadWhole(LaneSession& session, const std::string& agent, std::optional<int32_t> above,
                       const BatchIndexes& indexes, int32_t rows, bool fresh) {
  SetSourceBatchQuery(session.batch, agent, above, indexes, rows, fresh);
  session.batch.Open();
  FetchedBatch batch = Ordered(session.batch.TakeResult());
  batch.fresh = fresh;
  if (const int32_t read = batch.result.RecordCount(); read > 0) {
    session.text_bytes_per_row = batch.result.TextBytes() / static_cast<size_t>(read);
  }
  return batch;
}

// The rows of a piece whose texts hold per_row bytes a row: two at least,
// the row it joins at and one more.
int32_t PieceRows(size_t per_row) {
  return static_cast<int32_t>(std::clamp<size_t>(kPieceTextBytes / std::max<size_t>(per_row, 1), 2,
                                                 std::numeric_limits<int32_t>::max()));
}

// Adds piece, read from batch's last row on, to batch, neither ranked yet:
// piece ranks anew from that row. False when it does not begin there (the
// pending rows changed in between).
bool JoinPiece(FetchedBatch& batch, FetchedBatch&& piece) {
  if (piece.idx.empty() || piece.idx.front() != batch.idx.back()) return false;
  const size_t rows = piece.rows.size();
  AppendRows(batch, std::move(piece), 1, rows);
  return true;
}

}  // namespace

// Unless a row's texts are known to be small, the rows are read in pieces
// one after another, each from the last row read on and of about
// kPieceTextBytes, so that what is held twice stays bounded by bytes
// whatever the texts. Should a piece not join up, they are read again in one
// query.
FetchedBatch ReadRanked(LaneSession& session, const std::string& agent,
                        std::optional<int32_t> above, const BatchIndexes& indexes, int32_t rows,
                        bool fresh) {
  const std::optional<size_t> per_row = session.text_bytes_per_row;
  if (per_row && *per_row * static_cast<size_t>(rows) <= kPieceTextBytes) {
    return ReadWhole(session, agent, above, indexes, rows, fresh);
  }
  int32_t piece_rows = std::min(rows, per_row ? PieceRows(*per_row) : kFirstPieceRows);
  FetchedBatch batch = ReadWhole(session, agent, above, indexes, piece_rows, fresh);
  bool more = batch.idx.size() == static_cast<size_t>(piece_rows);  // full: more may follow
  while (more && batch.idx.size() < static_cast<size_t>(rows)) {
    std::optional<int32_t> from = BoundAfter(batch.idx.back() - 1);
    if (!from) return ReadWhole(session, agent, above, indexes, rows, fresh);
    piece_rows = std::min(rows - static_cast<int32_t>(batch.idx.size()) + 1,
                          PieceRows(session.text_bytes_per_row.value_or(0)));
    FetchedBatch piece = ReadWhole(session, agent, from, indexes, piece_rows, fresh);
    more = piece.idx.size() == static_cast<size_t>(piece_rows);
    if (!JoinPiece(batch, std::move(piece))) {
      return ReadWhole(session, agent, above, indexes, rows, fresh);
    }
  }
  return batch;
}

}  // namespace grade_migrate
