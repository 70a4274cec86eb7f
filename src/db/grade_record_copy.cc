#include "db/grade_record_copy.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "db/copy_queries.h"
#include "db/match_ranks.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr size_t kBatchSize = 1000;

}  // namespace

GradeRecordCopy::GradeRecordCopy(DatabaseObjects& objects, const MigrationSettings& settings,
                                 const FormatSettings& format)
    : source_(*objects.source),
      boundary_(*objects.boundary),
      writer_(objects, settings.agent_identifier),
      settings_(settings),
      format_(format) {}

bool GradeRecordCopy::OpenSourceBatch() {
  if (!RunBatchQuery()) {
    // Nothing above the rows this run copied. Before the source counts as
    // empty, one batch looks at all the agent's rows: rows that a write
    // reported but the server lost since are found and copied again.
    if (!copied_up_to_) return true;
    copied_up_to_.reset();
    if (!RunBatchQuery()) return true;
  }
  OrderBatch();
  size_t rows = RowsToCopy(ranks_, kBatchSize);
  rows_.resize(rows);
  ranks_.resize(rows);
  source_.SetRecNo(rows_.front());
  if (std::optional<int32_t> given = RankGivenBefore(columns_->idx.AsInteger())) {
    ContinueMatch(ranks_, *given);
  }
  return false;
}

// Runs the batch query, above copied_up_to_ when set; whether it found rows.
// Rows up to the highest idx this run copied are known to be done; a new run
// looks at them all again, so rows copied or removed by others are found.
bool GradeRecordCopy::RunBatchQuery() {
  columns_.reset();
  source_.Close();
  SetSourceBatchQuery(source_, settings_.agent_identifier, copied_up_to_, AgentIndex());
  source_.Open();
  if (source_.IsEmpty()) return false;
  columns_.emplace(source_);
  return true;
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
void GradeRecordCopy::OrderBatch() {
  std::vector<int64_t> idx;
  std::vector<int32_t> ranks;
  for (source_.First(); !source_.Eof(); source_.Next()) {
    idx.push_back(columns_->idx.AsLargeInt());
    ranks.push_back(columns_->rank.AsInteger());
  }
  rows_.resize(idx.size());
  std::iota(rows_.begin(), rows_.end(), 1);
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&idx](int32_t a, int32_t b) { return idx[a - 1] < idx[b - 1]; });
  ranks_.clear();
  for (int32_t row : rows_) ranks_.push_back(ranks[row - 1]);
}

// The rank of the copied row before row idx of the same match, if any.
std::optional<int32_t> GradeRecordCopy::RankGivenBefore(int32_t idx) {
  SetMatchBeganQuery(boundary_, settings_.agent_identifier, idx);
  boundary_.Open();
  if (boundary_.IsEmpty()) return std::nullopt;
  return boundary_.FieldByName("value").AsInteger();
}

BatchResult GradeRecordCopy::CopyBatch() {
  std::vector<GradeRecord> records;
  std::exception_ptr reading_failure;
  try {
    for (size_t i = 0; i < rows_.size(); ++i) {
      source_.SetRecNo(rows_[i]);
      records.push_back(CopyGradeRow(*columns_, ranks_[i], format_, game_info_));
    }
  } catch (const Exception&) {
    // The rows before the failing one are written first; should that fail,
    // the failure is an earlier row's and is the one reported.
    reading_failure = std::current_exception();
  }
  WriteOutcome outcome = writer_.Write(records);
  if (outcome.stored_up_to) copied_up_to_ = outcome.stored_up_to;
  return {outcome.stored, outcome.failure ? outcome.failure : reading_failure};
}

}  // namespace grade_migrate
