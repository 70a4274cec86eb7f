#include "db/copy/copy_pipeline.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "db/copy/record_staging.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// The texts of a batch read ahead up to which the batch after it is read
// while it is decoded: two batches' texts are then held at once.
constexpr size_t kReadAheadTextBytes = 8 << 20;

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

// The idx of batch's first row that ct_grade_core does not hold after the
// write that outcome tells of; none when it holds them all.
std::optional<int64_t> FirstNotStored(const FetchedBatch& batch, const WriteOutcome& outcome) {
  const auto first = outcome.stored_up_to
                         ? std::upper_bound(batch.idx.begin(), batch.idx.end(),
                                            static_cast<int64_t>(*outcome.stored_up_to))
                         : batch.idx.begin();
  if (first == batch.idx.end()) return std::nullopt;
  return *first;
}

}  // namespace

CopyPipeline::CopyPipeline(DatabaseObjects& objects, const MigrationSettings& settings,
                           const FormatSettings& format, StageTimes& times)
    : objects_(objects),
      format_(format),
      times_(times),
      reader_(objects, settings.agent_identifier),
      looks_(objects, settings, reader_),
      writer_(settings.agent_identifier, looks_.checkpoint()) {}

// A new belief after every connect: the claim was taken anew, and another
// run may have held it in between.
RunBelief& CopyPipeline::Belief() {
  if (!belief_ || belief_->connect != objects_.connects) belief_.emplace(objects_.connects);
  return *belief_;
}

bool CopyPipeline::TakeBatch() {
  RunBelief& belief = Belief();
  if (!belief.ahead.empty()) {
    Ahead ahead = std::move(belief.ahead.front());
    belief.ahead.pop_front();
    if (ahead.failure) std::rethrow_exception(ahead.failure);
    batch_ = std::move(*ahead.batch);
    return false;
  }
  StageTimer timer(times_.read);
  reader_.Indexes(belief);
  std::optional<FetchedBatch> batch;
  if (!belief.first_pending) {
    std::optional<int64_t> first = looks_.First(belief);
    if (!first) return true;
    batch = ReadFrom(belief, *first);
  } else {
    // The rows before the first look's row were copied then.
    batch = belief.copied_up_to ? ReadNow(belief, belief.copied_up_to)
                                : ReadFrom(belief, *belief.first_pending);
    // Nothing above the watermark. Before the source counts as empty, the
    // rows the run copied are looked at once more: rows that a write
    // reported but the server lost since are found and copied again.
    if (!batch) {
      std::optional<int64_t> late = looks_.Last(belief);
      if (!late) return true;
      batch = ReadFrom(belief, *late);
    }
  }
  if (!batch) return true;
  batch_ = PassBatch{std::move(*batch), std::nullopt};
  return false;
}

std::optional<FetchedBatch> CopyPipeline::ReadNow(RunBelief& belief, std::optional<int32_t> above) {
  return objects_.read()
      .Run([&](LaneSession& read) { return reader_.Read(read, belief, above, {}); })
      .get();
}

// The batch that begins at first, the lowest pending row found by a look.
// Without a bound below it, the batch query reads from the agent's first row.
std::optional<FetchedBatch> CopyPipeline::ReadFrom(RunBelief& belief, int64_t first) {
  return ReadNow(
      belief, first > std::numeric_limits<int32_t>::min() ? BoundAfter(first - 1) : std::nullopt);
}

BatchResult CopyPipeline::WriteBatch() {
  RunBelief& belief = *belief_;
  if (!batch_.staged) Decode(batch_);
  const std::vector<GradeRecord>& records = batch_.staged->records;
  if (!records.empty()) {
    belief.highest_sent = std::max<int64_t>(belief.highest_sent, records.back().out_id);
  }
  StageTimes::Seconds write_time{0};
  TaskResult<WriteOutcome> write =
      objects_.write().Run([&, out_id_index = belief.indexes->out_id,
                            move = looks_.MoveFor(belief, records)](LaneSession& lane) {
        StageTimer timer(write_time);
        return writer_.Write(lane, *objects_.claim, records, batch_.staged->sets, out_id_index,
                             move);
      });
  ReadAndDecodeAhead(belief);
  {
    StageTimer timer(times_.wait);
    write.wait();
  }
  times_.write += write_time;
  WriteOutcome outcome;
  try {
    outcome = write.get();
  } catch (...) {
    Forget();
    throw;
  }
  return Settle(belief, outcome);
}

// What the pass came to, and what the run may go on believing after it. The
// rows before a row that could not be read are written first; should that
// fail, the failure is an earlier row's and is the one reported. A batch
// that stops at such a row fails its pass, and the next one starts there.
BatchResult CopyPipeline::Settle(RunBelief& belief, const WriteOutcome& outcome) {
  if (!outcome.confirmed || outcome.stored_before > 0) {
    Forget();
    return {outcome.stored, outcome.unconfirmed, outcome.failure,
            outcome.confirmed && outcome.failure ? FirstNotStored(batch_.fetched, outcome)
                                                 : std::nullopt};
  }
  if (outcome.stored_up_to) belief.copied_up_to = outcome.stored_up_to;
  if (outcome.checkpoint_moved) {
    belief.checkpoint = int64_t{batch_.staged->records.back().out_id} + 1;
  } else if (outcome.checkpoint_stale) {
    belief.checkpoint.reset();
  }
  // The batches read ahead go on from this one's rows as written.
  if (outcome.failure || outcome.stored != static_cast<int32_t>(batch_.fetched.rows.size())) {
    belief.ahead.clear();
  }
  std::exception_ptr failure = outcome.failure ? outcome.failure : batch_.staged->reading_failure;
  return {outcome.stored, 0, failure,
          failure ? FirstNotStored(batch_.fetched, outcome) : std::nullopt};
}

// While the pass's write is under way: reads the next batch unless it was
// read before, then decodes it while the one after it is read on the read
// lane. The batches lie above this pass's rows: while they are not stored
// yet, a look below them would take them for pending ones, so an empty batch
// here leaves that look to a later pass. A next batch whose texts are large
// is decoded first and its texts let go before the one after it is read, so
// that no more than one batch's texts are held at a time.
void CopyPipeline::ReadAndDecodeAhead(RunBelief& belief) {
  if (belief.ahead.empty()) {
    StageTimer timer(times_.read);
    std::optional<Ahead> next =
        objects_.read()
            .Run([&](LaneSession& read) {
              return ReadAhead(read, belief, batch_.fetched, {&batch_.fetched});
            })
            .get();
    if (next) belief.ahead.push_back(std::move(*next));
  }
  if (belief.ahead.size() != 1 || !belief.ahead.front().batch) return;
  PassBatch& next = *belief.ahead.front().batch;
  const bool decode_first = next.fetched.result.TextBytes() > kReadAheadTextBytes;
  if (decode_first) Decode(next);
  StageTimes::Seconds read_time{0};
  TaskResult<std::optional<Ahead>> after = objects_.read().Run([&](LaneSession& read) {
    StageTimer timer(read_time);
    return ReadAhead(read, belief, next.fetched, {&batch_.fetched, &next.fetched});
  });
  if (!decode_first) Decode(next);
  {
    StageTimer timer(times_.wait);
    after.wait();
  }
  times_.read += read_time;
  if (std::optional<Ahead> batch = after.get()) belief.ahead.push_back(std::move(*batch));
}

void CopyPipeline::Decode(PassBatch& batch) {
  StageTimer timer(times_.decode);
  batch.staged = StageRows(batch.fetched, format_, game_info_);
}

// The batch after after, or the failure its reading met; none when nothing
// is pending above it.
std::optional<Ahead> CopyPipeline::ReadAhead(LaneSession& read, RunBelief& belief,
                                             const FetchedBatch& after,
                                             const Unwritten& unwritten) {
  std::optional<int32_t> above = BoundAfter(after.idx.back());
  if (!above) return std::nullopt;
  try {
    std::optional<FetchedBatch> batch = reader_.Read(read, belief, above, unwritten);
    if (!batch) return std::nullopt;
    return Ahead{PassBatch{std::move(*batch), std::nullopt}, nullptr};
  } catch (const Exception&) {
    return Ahead{std::nullopt, std::current_exception()};
  }
}

}  // namespace grade_migrate
