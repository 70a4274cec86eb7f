#include "db/grade_record_copy.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "db/copy_queries.h"
#include "db/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr size_t kBatchSize = 1000;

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

bool Holds(const std::vector<int64_t>& ascending, int64_t idx) {
  return std::binary_search(ascending.begin(), ascending.end(), idx);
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
    : source_(*objects.source),
      boundary_(*objects.boundary),
      writer_(objects, settings.agent_identifier),
      settings_(settings),
      format_(format),
      times_(times) {}

bool GradeRecordCopy::OpenSourceBatch() {
  if (next_failure_) std::rethrow_exception(std::exchange(next_failure_, nullptr));
  std::optional<FetchedBatch> batch = std::exchange(next_, std::nullopt);
  if (!batch) batch = ReadBatch(copied_up_to_, nullptr);
  if (!batch) {
    // Nothing above the rows this run copied. Before the source counts as
    // empty, one batch looks at all the agent's rows: rows that a write
    // reported but the server lost since are found and copied again.
    if (!copied_up_to_) return true;
    copied_up_to_.reset();
    batch = ReadBatch(std::nullopt, nullptr);
    if (!batch) return true;
  }
  batch_ = std::move(*batch);
  return false;
}

BatchResult GradeRecordCopy::CopyBatch() {
  StageTimes::Seconds decode_time{0}, write_time{0};
  std::future<StagedWrite> write =
      std::async(std::launch::async, [&] { return StageAndWrite(decode_time, write_time); });
  // The next batch lies above this one's rows: while they are not stored
  // yet, a look below them would take them for pending ones, so an empty
  // batch here leaves that look to the next pass.
  std::optional<FetchedBatch> next;
  std::exception_ptr next_failure;
  if (std::optional<int32_t> above = BoundAfter(batch_.idx.back())) {
    WriteInFlight in_flight{batch_.idx, write};
    try {
      next = ReadBatch(above, &in_flight);
    } catch (const Exception&) {
      next_failure = std::current_exception();
    }
  }
  {
    StageTimer timer(times_.wait);
    write.wait();
  }
  StagedWrite done = write.get();
  times_.decode += decode_time;
  times_.write += write_time;
  const WriteOutcome& outcome = done.outcome;
  if (outcome.stored_up_to) copied_up_to_ = outcome.stored_up_to;
  if (!outcome.failure && outcome.stored == static_cast<int32_t>(batch_.rows.size())) {
    next_ = std::move(next);
    next_failure_ = next_failure;
  }
  // The rows before a row that could not be read are written first; should
  // that fail, the failure is an earlier row's and is the one reported. A
  // batch that stops at such a row fails its pass, and the next one starts
  // there.
  return {outcome.stored, outcome.failure ? outcome.failure : done.staged.reading_failure};
}

// The open batch's rows read into their records, then written; the time of
// each step is added to its total.
GradeRecordCopy::StagedWrite GradeRecordCopy::StageAndWrite(StageTimes::Seconds& decode_time,
                                                            StageTimes::Seconds& write_time) {
  StagedWrite done;
  {
    StageTimer timer(decode_time);
    done.staged = StageRows(batch_);
  }
  StageTimer timer(write_time);
  done.outcome = writer_.Write(done.staged.records);
  return done;
}

// The batch above above when set, read and put in idx order; none when
// nothing is pending there. in_flight is the write of the batch before, when
// it has not ended yet.
std::optional<GradeRecordCopy::FetchedBatch> GradeRecordCopy::ReadBatch(
    std::optional<int32_t> above, const WriteInFlight* in_flight) {
  FetchedBatch batch;
  int32_t first_idx = 0;
  {
    StageTimer timer(times_.read);
    if (!RunBatchQuery(above)) return std::nullopt;
    batch.result = source_.TakeResult();
    OrderBatch(batch);
    size_t rows = RowsToCopy(batch.ranks, kBatchSize);
    batch.rows.resize(rows);
    batch.idx.resize(rows);
    batch.ranks.resize(rows);
    const SourceColumns columns(batch.result);
    batch.result.SetRecNo(batch.rows.front());
    first_idx = columns.idx.AsInteger();
  }
  if (std::optional<int32_t> given = RankGivenBefore(first_idx, in_flight)) {
    ContinueMatch(batch.ranks, *given);
  }
  return batch;
}

// Runs the batch query, above above when set; whether it found rows. Rows up
// to the highest idx this run copied are known to be done; a new run looks
// at them all again, so rows copied or removed by others are found. Without
// a bound, the first pending row is looked up in the index first: the batch
// query would read every row copied before it to pass over it.
bool GradeRecordCopy::RunBatchQuery(std::optional<int32_t> above) {
  source_.Close();
  if (!above) {
    std::optional<int64_t> first = FirstPending();
    if (!first) return false;
    if (*first > std::numeric_limits<int32_t>::min() &&
        *first <= std::numeric_limits<int32_t>::max()) {
      above = static_cast<int32_t>(*first - 1);
    }
  }
  SetSourceBatchQuery(source_, settings_.agent_identifier, above, AgentIndex());
  source_.Open();
  return !source_.IsEmpty();
}

std::optional<int64_t> GradeRecordCopy::FirstPending() {
  SetFirstPendingQuery(boundary_, settings_.agent_identifier, AgentIndex());
  boundary_.Open();
  if (boundary_.IsEmpty()) return std::nullopt;
  return boundary_.FieldByName("value").AsLargeInt();
}

const std::optional<std::string>& GradeRecordCopy::AgentIndex() {
  if (!agent_index_) {
    SetAgentIndexQuery(boundary_);
    boundary_.Open();
    agent_index_.emplace();
    if (!boundary_.IsEmpty()) *agent_index_ = boundary_.FieldByName("value").AsString();
  }
  return *agent_index_;
}

// The server may hand the outer selection back out of the order it ranked
// in: the rows are visited in idx order.
void GradeRecordCopy::OrderBatch(FetchedBatch& batch) {
  ResultSet& result = batch.result;
  const TField& idx_field = result.FieldByName("idx");
  const TField& rank_field = result.FieldByName("rank");
  std::vector<int64_t> idx;
  std::vector<int32_t> ranks;
  for (result.First(); !result.Eof(); result.Next()) {
    idx.push_back(idx_field.AsLargeInt());
    ranks.push_back(rank_field.AsInteger());
  }
  batch.rows.resize(idx.size());
  std::iota(batch.rows.begin(), batch.rows.end(), 1);
  std::stable_sort(batch.rows.begin(), batch.rows.end(),
                   [&idx](int32_t a, int32_t b) { return idx[a - 1] < idx[b - 1]; });
  for (int32_t row : batch.rows) {
    batch.idx.push_back(idx[row - 1]);
    batch.ranks.push_back(ranks[row - 1]);
  }
}

// The rank of the copied row before row idx of the same match, if any. When
// that row is one that in_flight is writing, its rank is there once the write
// has ended.
std::optional<int32_t> GradeRecordCopy::RankGivenBefore(int32_t idx,
                                                        const WriteInFlight* in_flight) {
  {
    StageTimer timer(times_.read);
    SetMatchBeganQuery(boundary_, settings_.agent_identifier, idx);
    boundary_.Open();
    if (boundary_.IsEmpty()) return std::nullopt;
    const TField& rank = boundary_.FieldByName("value");
    if (!rank.IsNull()) return rank.AsInteger();
    if (in_flight == nullptr || !Holds(in_flight->idx, boundary_.FieldByName("idx").AsLargeInt())) {
      return std::nullopt;
    }
  }
  {
    StageTimer timer(times_.wait);
    in_flight->outcome.wait();
  }
  return RankGivenBefore(idx, nullptr);
}

// Reads the batch's rows into their records, up to the first that fails.
GradeRecordCopy::StagedBatch GradeRecordCopy::StageRows(FetchedBatch& batch) {
  StagedBatch staged;
  try {
    const SourceColumns columns(batch.result);
    staged.records.reserve(batch.rows.size());
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      batch.result.SetRecNo(batch.rows[i]);
      staged.records.push_back(CopyGradeRow(columns, batch.ranks[i], format_, game_info_));
    }
  } catch (const Exception&) {
    staged.reading_failure = std::current_exception();
  }
  return staged;
}

}  // namespace grade_migrate
