#include "db/copy/grade_record_copy.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <variant>

#include "db/copy/copy_queries.h"
#include "db/copy/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr int32_t kBatchSize = 1000;
// The rows of a batch's first half, when it is read in two.
constexpr int32_t kHalf = kBatchSize / 2;

// Adds the time from its making to its end to total.
class StageTimer {
 public:
  explicit StageTimer(StageTimes::Seconds& total)
      : total_(total), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() { total_ += std::chrono::steady_clock::now() - start_; }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  StageTimes::Seconds& total_;
  const std::chrono::steady_clock::time_point start_;
};

// The rank that batch gives the row idx, when it holds that row.
std::optional<int32_t> RankIn(const std::vector<int64_t>& idx, const std::vector<int32_t>& ranks,
                              int64_t row) {
  auto found = std::lower_bound(idx.begin(), idx.end(), row);
  if (found == idx.end() || *found != row) return std::nullopt;
  return ranks[static_cast<size_t>(found - idx.begin())];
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

// The bound above which the batch after one ending at idx is read; none when
// idx is outside the range of out_id, whose reading fails that row.
std::optional<int32_t> BoundAfter(int64_t idx) {
  if (idx < std::numeric_limits<int32_t>::min() || idx > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(idx);
}

}  // namespace

GradeRecordCopy::GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                                 const FormatSettings& format, StageTimes& times)
    : objects_(objects),
      source_(*objects.source),
      boundary_(*objects.boundary),
      middle_(*objects.middle),
      rows_(*objects.rows),
      check_(*objects.check),
      writer_(objects, settings.agent_identifier),
      settings_(settings),
      format_(format),
      times_(times) {}

bool GradeRecordCopy::OpenSourceBatch() {
  if (!ahead_.empty()) {
    Ahead ahead = std::move(ahead_.front());
    ahead_.pop_front();
    if (ahead.failure) std::rethrow_exception(ahead.failure);
    batch_ = std::move(*ahead.batch);
    return false;
  }
  StageTimer timer(times_.read);
  std::optional<FetchedBatch> batch = ReadBatch(copied_up_to_, {});
  if (!batch) {
    // Nothing above the rows this run copied. Before the source counts as
    // empty, one batch looks at all the agent's rows: rows that a write
    // reported but the server lost since are found and copied again.
    if (!copied_up_to_) return true;
    copied_up_to_.reset();
    batch = ReadBatch(std::nullopt, {});
    if (!batch) return true;
  }
  batch_ = PassBatch{std::move(*batch), std::nullopt};
  return false;
}

BatchResult GradeRecordCopy::CopyBatch() {
  if (!batch_.staged) {
    StageTimer timer(times_.decode);
    batch_.staged = StageRows(batch_.fetched);
  }
  const std::vector<GradeRecord>& records = batch_.staged->records;
  if (!records.empty()) highest_sent_ = std::max<int64_t>(highest_sent_, records.back().out_id);
  StageTimes::Seconds write_time{0};
  const BatchIndexes& indexes = Indexes();
  TaskResult<WriteOutcome> write = writer_thread_.Run([&] {
    StageTimer timer(write_time);
    return writer_.Write(records, indexes.out_id);
  });
  ReadAndDecodeAhead();
  {
    StageTimer timer(times_.wait);
    write.wait();
  }
  times_.write += write_time;
  WriteOutcome outcome = write.get();
  if (outcome.stored_up_to) copied_up_to_ = outcome.stored_up_to;
  if (outcome.failure || outcome.stored != static_cast<int32_t>(batch_.fetched.rows.size())) {
    ahead_.clear();
  }
  // The rows before a row that could not be read are written first; should
  // that fail, the failure is an earlier row's and is the one reported. A
  // batch that stops at such a row fails its pass, and the next one starts
  // there.
  return {outcome.stored, outcome.failure ? outcome.failure : batch_.staged->reading_failure};
}

// While the pass's write is under way: reads the next batch unless it was
// read before, then decodes it while the one after it is read on a thread of
// its own. The batches lie above this pass's rows: while they are not stored
// yet, a look below them would take them for pending ones, so an empty batch
// here leaves that look to a later pass.
void GradeRecordCopy::ReadAndDecodeAhead() {
  if (ahead_.empty()) {
    StageTimer timer(times_.read);
    if (std::optional<Ahead> next = ReadAhead(batch_.fetched, {&batch_.fetched})) {
      ahead_.push_back(std::move(*next));
    }
  }
  if (ahead_.size() != 1 || !ahead_.front().batch) return;
  PassBatch& next = *ahead_.front().batch;
  StageTimes::Seconds read_time{0};
  TaskResult<std::optional<Ahead>> after = reader_thread_.Run([&] {
    StageTimer timer(read_time);
    return ReadAhead(next.fetched, {&batch_.fetched, &next.fetched});
  });
  {
    StageTimer timer(times_.decode);
    next.staged = StageRows(next.fetched);
  }
  {
    StageTimer timer(times_.wait);
    after.wait();
  }
  times_.read += read_time;
  if (std::optional<Ahead> batch = after.get()) ahead_.push_back(std::move(*batch));
}

// The batch after after, or the failure its reading met; none when nothing
// is pending above it.
std::optional<GradeRecordCopy::Ahead> GradeRecordCopy::ReadAhead(const FetchedBatch& after,
                                                                 const Unwritten& unwritten) {
  std::optional<int32_t> above = BoundAfter(after.idx.back());
  if (!above) return std::nullopt;
  try {
    std::optional<FetchedBatch> batch = ReadBatch(above, unwritten);
    if (!batch) return std::nullopt;
    return Ahead{PassBatch{std::move(*batch), std::nullopt}, nullptr};
  } catch (const Exception&) {
    return Ahead{std::nullopt, std::current_exception()};
  }
}

// The batch above above when set, read and put in idx order; none when
// nothing is pending there. unwritten are the batches before it that are not
// stored yet.
std::optional<GradeRecordCopy::FetchedBatch> GradeRecordCopy::ReadBatch(
    std::optional<int32_t> above, const Unwritten& unwritten) {
  std::optional<FetchedBatch> batch = RunBatchQuery(above, unwritten);
  if (!batch) return std::nullopt;
  size_t rows = RowsToCopy(batch->ranks, kBatchSize);
  batch->rows.resize(rows);
  batch->idx.resize(rows);
  batch->ranks.resize(rows);
  if (batch->given) ContinueMatch(batch->ranks, *batch->given);
  return batch;
}

// Runs the batch query, above above when set; none when nothing is pending.
// Rows up to the highest idx this run copied are known to be done; a new run
// looks at them all again, so rows copied or removed by others are found.
// Without a bound, the first pending row is looked up in the index first:
// the batch query would read every row copied before it to pass over it.
// Should the pending rows change while the batch is read in halves, so that
// they do not meet, it is read again in one query.
std::optional<GradeRecordCopy::FetchedBatch> GradeRecordCopy::RunBatchQuery(
    std::optional<int32_t> above, const Unwritten& unwritten) {
  source_.Close();
  middle_.Close();
  rows_.Close();
  if (!above) {
    std::optional<int64_t> first = FirstPending();
    if (!first) return std::nullopt;
    if (*first > std::numeric_limits<int32_t>::min() &&
        *first <= std::numeric_limits<int32_t>::max()) {
      above = static_cast<int32_t>(*first - 1);
    }
  }
  FetchedBatch batch;
  if (!above || !ReadInHalves(*above, unwritten, batch)) {
    SetSourceBatchQuery(source_, settings_.agent_identifier, above, Indexes(), kBatchSize + 1,
                        above && Fresh(*above));
    source_.Open();
    batch = Ordered(source_.TakeResult());
    batch.given = GivenBefore(batch, unwritten);
  }
  if (batch.rows.empty()) return std::nullopt;
  return batch;
}

// Reads the batch above above in two halves at once, one on each reading
// connection: its first kHalf rows, and the rest. The second half begins at
// the agent's kHalf-th row above above, which lies at or before the first
// half's last row, as the pending rows are among the agent's, and ranks anew
// from there; the two join up at that last row. A first half that is not
// full holds the whole batch. False when the halves do not join up: the
// agent has fewer rows above above than a half, the second half ends before
// the batch does (copied rows lie within it), or the pending rows changed in
// between.
bool GradeRecordCopy::ReadInHalves(int32_t above, const Unwritten& unwritten, FetchedBatch& batch) {
  const BatchIndexes& indexes = Indexes();
  const std::string& agent = settings_.agent_identifier;
  SetAgentRowAtQuery(middle_, agent, indexes, above, kHalf);
  middle_.Open();
  if (middle_.IsEmpty()) return false;
  std::optional<int32_t> from = BoundAfter(middle_.FieldByName("value").AsLargeInt() - 1);
  if (!from) return false;
  const bool fresh = Fresh(above);
  // The second half holds the row where the halves meet, then the rows after
  // the first half up to the batch's lookahead row.
  constexpr int32_t kAfterFirst = kBatchSize + 1 - kHalf;
  constexpr int32_t kRest = 1 + kAfterFirst;
  TaskResult<FetchedBatch> rest = second_half_thread_.Run([&] {
    SetSourceBatchQuery(rows_, agent, *from, indexes, kRest, fresh);
    rows_.Open();
    return Ordered(rows_.TakeResult());
  });
  SetSourceBatchQuery(source_, agent, above, indexes, kHalf, fresh);
  source_.Open();
  batch = Ordered(source_.TakeResult());
  batch.given = GivenBefore(batch, unwritten);
  FetchedBatch second = rest.get();
  if (batch.idx.size() < static_cast<size_t>(kHalf)) return true;
  auto last = std::lower_bound(second.idx.begin(), second.idx.end(), batch.idx.back());
  if (last == second.idx.end() || *last != batch.idx.back()) return false;
  const auto at = static_cast<size_t>(last - second.idx.begin());
  const size_t wanted = at + 1 + kAfterFirst;
  if (second.idx.size() == static_cast<size_t>(kRest) && second.idx.size() < wanted) return false;
  JoinHalves(batch, std::move(second), at, wanted);
  return true;
}

// Adds the rows of second after at, its row that is batch's last, to batch,
// up to its row before end.
void GradeRecordCopy::JoinHalves(FetchedBatch& batch, FetchedBatch&& second, size_t at,
                                 size_t end) {
  const size_t rows = std::min(end, second.rows.size());
  second.ranks.resize(rows);
  batch.ranks = JoinRanks(std::move(batch.ranks), second.ranks, at);
  const int32_t offset = batch.result.RecordCount();
  batch.result.Append(std::move(second.result));
  for (size_t i = at + 1; i < rows; ++i) {
    batch.rows.push_back(second.rows[i] + offset);
    batch.idx.push_back(second.idx[i]);
  }
}

// Whether none of the agent's rows above above can be in ct_grade_core yet,
// so that the batch query may take them all as pending without a look at
// it. The claim keeps other runs of the agent away: such a row would be one
// this run sent, and there is none above the highest idx it sent, nor above
// the highest out_id once it had connected and claimed the agent. That one is
// asked again after a reconnect, as the claim may have been another run's in
// between. Always false without an index on out_id to ask it of.
bool GradeRecordCopy::Fresh(int32_t above) {
  if (!Indexes().out_id) return false;
  if (top_out_id_connects_ != objects_.connects) {
    SetTopOutIdQuery(boundary_);
    boundary_.Open();
    const TField& top = boundary_.FieldByName("value");
    top_out_id_ = top.IsNull() ? std::numeric_limits<int64_t>::min() : top.AsLargeInt();
    top_out_id_connects_ = objects_.connects;
  }
  return above >= top_out_id_ && above >= highest_sent_;
}

// The agent's rows are looked at in three parts of their span of idx at
// once, one on each connection: at the end of a run, every one of them is
// looked at. No write is under way here, so the write connection's check
// statement is free.
std::optional<int64_t> GradeRecordCopy::FirstPending() {
  const BatchIndexes& indexes = Indexes();
  SetAgentSpanQuery(boundary_, settings_.agent_identifier);
  boundary_.Open();
  if (boundary_.IsEmpty()) return std::nullopt;
  const int64_t first = boundary_.FieldByName("first").AsLargeInt();
  const int64_t last = boundary_.FieldByName("last").AsLargeInt();
  if (!BoundAfter(first) || !BoundAfter(last) || first == last) {
    return PendingIn(boundary_, indexes, std::nullopt);
  }
  // Each part ends a third of the span further on; a span of fewer than
  // three rows leaves a part with nothing in it.
  std::array<IdxSpan, 3> parts;
  int64_t begin = first;
  for (size_t part = 0; part < parts.size(); ++part) {
    const int64_t end = first + (last - first) * static_cast<int64_t>(part + 1) / 3;
    parts[part] = IdxSpan{static_cast<int32_t>(begin), static_cast<int32_t>(end)};
    begin = end + 1;
  }
  auto look = [&](TADOQuery& query, size_t part) { return PendingIn(query, indexes, parts[part]); };
  TaskResult<std::optional<int64_t>> middle =
      second_half_thread_.Run([&] { return look(rows_, 1); });
  TaskResult<std::optional<int64_t>> upper = writer_thread_.Run([&] { return look(check_, 2); });
  std::optional<int64_t> lower = look(boundary_, 0);
  std::optional<int64_t> in_middle = middle.get();
  std::optional<int64_t> in_upper = upper.get();
  return lower ? lower : in_middle ? in_middle : in_upper;
}

// The lowest idx of the agent's pending rows within span, if any, asked on
// query.
std::optional<int64_t> GradeRecordCopy::PendingIn(TADOQuery& query, const BatchIndexes& indexes,
                                                  std::optional<IdxSpan> span) {
  SetFirstPendingQuery(query, settings_.agent_identifier, indexes, span);
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  return query.FieldByName("value").AsLargeInt();
}

// Asked before the first batch, the two names at once, one on each reading
// connection.
const BatchIndexes& GradeRecordCopy::Indexes() {
  if (!indexes_) {
    auto name = [](TADOQuery& query, void (*set)(TADOQuery&)) -> std::optional<std::string> {
      set(query);
      query.Open();
      if (query.IsEmpty()) return std::nullopt;
      return query.FieldByName("value").AsString();
    };
    TaskResult<std::optional<std::string>> out_id =
        second_half_thread_.Run([&] { return name(rows_, SetOutIdIndexQuery); });
    std::optional<std::string> agent = name(boundary_, SetAgentIndexQuery);
    indexes_ = BatchIndexes{std::move(agent), out_id.get()};
  }
  return *indexes_;
}

// The batch of result, its rows in idx order, each with its rank. The
// server may hand a selection back out of the order it ranked in: the rows
// are read by idx. Throws EDatabaseError when the ranks show that the server
// ranked the rows in another order.
GradeRecordCopy::FetchedBatch GradeRecordCopy::Ordered(ResultSet result) {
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

// The rank of the row before batch's first one in the same match, if any;
// none for an empty batch. Throws EConvertError for a first row whose idx is
// outside the range of out_id.
std::optional<int32_t> GradeRecordCopy::GivenBefore(FetchedBatch& batch,
                                                    const Unwritten& unwritten) {
  if (batch.rows.empty()) return std::nullopt;
  batch.result.SetRecNo(batch.rows.front());
  return RankGivenBefore(batch.result.FieldByName("idx").AsInteger(), unwritten);
}

// The rank of the row before row idx of the same match, if any: the rank it
// was copied with, or the one it is being written with when it is in one of
// the unwritten batches. Should that write fail, the batch after it is not
// used.
std::optional<int32_t> GradeRecordCopy::RankGivenBefore(int32_t idx, const Unwritten& unwritten) {
  SetMatchBeganQuery(boundary_, settings_.agent_identifier, idx);
  boundary_.Open();
  if (boundary_.IsEmpty()) return std::nullopt;
  const TField& rank = boundary_.FieldByName("value");
  if (!rank.IsNull()) return rank.AsInteger();
  const int64_t before = boundary_.FieldByName("idx").AsLargeInt();
  for (const FetchedBatch* batch : unwritten) {
    if (std::optional<int32_t> given = RankIn(batch->idx, batch->ranks, before)) return given;
  }
  return std::nullopt;
}

// Reads the batch's rows into their records, up to the first that fails,
// and lets the fetched rows go: only their idx and ranks are kept.
GradeRecordCopy::StagedBatch GradeRecordCopy::StageRows(FetchedBatch& batch) {
  StagedBatch staged;
  try {
    const SourceRowColumns columns(batch.result);
    staged.records.reserve(batch.rows.size());
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      batch.result.SetRecNo(batch.rows[i]);
      staged.records.push_back(CopyGradeRow(columns, batch.ranks[i], format_, game_info_));
    }
  } catch (const Exception&) {
    staged.reading_failure = std::current_exception();
  }
  batch.result = ResultSet();
  return staged;
}

}  // namespace grade_migrate
