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

bool HoldsRecord(const std::vector<GradeRecord>& records, int32_t out_id) {
  auto record =
      std::lower_bound(records.begin(), records.end(), out_id,
                       [](const GradeRecord& r, int32_t value) { return r.out_id < value; });
  return record != records.end() && record->out_id == out_id;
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
  std::optional<StagedBatch> batch = std::exchange(next_, std::nullopt);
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
  StageTimes::Seconds write_time{0};
  std::future<WriteOutcome> write = std::async(std::launch::async, [this, &write_time] {
    StageTimer timer(write_time);
    return writer_.Write(batch_.records);
  });
  // The next batch lies above this one's rows: while they are not stored
  // yet, a look below them would take them for pending ones, so an empty
  // batch here leaves that look to the next pass. A batch that stops at a
  // row it could not read fails its pass, and the next one starts there.
  std::optional<StagedBatch> next;
  std::exception_ptr next_failure;
  if (!batch_.reading_failure && !batch_.records.empty()) {
    WriteInFlight in_flight{batch_.records, write};
    try {
      next = ReadBatch(batch_.records.back().out_id, &in_flight);
    } catch (const Exception&) {
      next_failure = std::current_exception();
    }
  }
  {
    StageTimer timer(times_.wait);
    write.wait();
  }
  times_.write += write_time;
  WriteOutcome outcome = write.get();
  if (outcome.stored_up_to) copied_up_to_ = outcome.stored_up_to;
  if (!outcome.failure && outcome.stored == static_cast<int32_t>(batch_.records.size())) {
    next_ = std::move(next);
    next_failure_ = next_failure;
  }
  // The rows before a row that could not be read are written first; should
  // that fail, the failure is an earlier row's and is the one reported.
  return {outcome.stored, outcome.failure ? outcome.failure : batch_.reading_failure};
}

// The batch above above when set, read and staged; none when nothing is
// pending there. in_flight is the write of the batch before, when it has not
// ended yet.
std::optional<GradeRecordCopy::StagedBatch> GradeRecordCopy::ReadBatch(
    std::optional<int32_t> above, const WriteInFlight* in_flight) {
  OrderedRows batch;
  {
    StageTimer timer(times_.read);
    if (!RunBatchQuery(above)) return std::nullopt;
    batch = OrderBatch();
    size_t rows = RowsToCopy(batch.ranks, kBatchSize);
    batch.rows.resize(rows);
    batch.ranks.resize(rows);
    source_.SetRecNo(batch.rows.front());
  }
  if (std::optional<int32_t> given = RankGivenBefore(columns_->idx.AsInteger(), in_flight)) {
    ContinueMatch(batch.ranks, *given);
  }
  StageTimer timer(times_.decode);
  return StageRows(batch);
}

// Runs the batch query, above above when set; whether it found rows. Rows up
// to the highest idx this run copied are known to be done; a new run looks
// at them all again, so rows copied or removed by others are found. Without
// a bound, the first pending row is looked up in the index first: the batch
// query would read every row copied before it to pass over it.
bool GradeRecordCopy::RunBatchQuery(std::optional<int32_t> above) {
  columns_.reset();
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
  if (source_.IsEmpty()) return false;
  columns_.emplace(source_);
  return true;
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
GradeRecordCopy::OrderedRows GradeRecordCopy::OrderBatch() {
  std::vector<int64_t> idx;
  std::vector<int32_t> ranks;
  for (source_.First(); !source_.Eof(); source_.Next()) {
    idx.push_back(columns_->idx.AsLargeInt());
    ranks.push_back(columns_->rank.AsInteger());
  }
  OrderedRows ordered;
  ordered.rows.resize(idx.size());
  std::iota(ordered.rows.begin(), ordered.rows.end(), 1);
  std::stable_sort(ordered.rows.begin(), ordered.rows.end(),
                   [&idx](int32_t a, int32_t b) { return idx[a - 1] < idx[b - 1]; });
  for (int32_t row : ordered.rows) ordered.ranks.push_back(ranks[row - 1]);
  return ordered;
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
    if (in_flight == nullptr ||
        !HoldsRecord(in_flight->records, boundary_.FieldByName("idx").AsInteger())) {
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
GradeRecordCopy::StagedBatch GradeRecordCopy::StageRows(const OrderedRows& batch) {
  StagedBatch staged;
  try {
    staged.records.reserve(batch.rows.size());
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      source_.SetRecNo(batch.rows[i]);
      staged.records.push_back(CopyGradeRow(*columns_, batch.ranks[i], format_, game_info_));
    }
  } catch (const Exception&) {
    staged.reading_failure = std::current_exception();
  }
  return staged;
}

}  // namespace grade_migrate
