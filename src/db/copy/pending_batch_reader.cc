#include "db/copy/pending_batch_reader.h"

#include <array>
#include <utility>

namespace grade_migrate {

const BatchIndexes& PendingBatchReader::Indexes(RunBelief& belief) {
  if (!belief.indexes) {
    TaskResult<std::optional<std::string>> out_id =
        objects_.rows().Run([](LaneSession& s) { return IndexName(s, SetOutIdIndexQuery); });
    std::optional<std::string> agent =
        objects_.read().Run([](LaneSession& s) { return IndexName(s, SetAgentIndexQuery); }).get();
    belief.indexes = BatchIndexes{std::move(agent), out_id.get()};
  }
  return *belief.indexes;
}

std::optional<FetchedBatch> PendingBatchReader::Read(LaneSession& read, RunBelief& belief,
                                                     std::optional<int32_t> above,
                                                     const Unwritten& unwritten) {
  std::optional<FetchedBatch> batch = RunBatchQuery(read, belief, above);
  if (!batch) return std::nullopt;
  RankBatch(read, agent_, *belief.indexes, *batch, unwritten);
  CutToPass(*batch);
  return batch;
}

// Should the pending rows change while the batch is read in halves, so that
// they do not meet, it is read again in one query.
std::optional<FetchedBatch> PendingBatchReader::RunBatchQuery(LaneSession& read, RunBelief& belief,
                                                              std::optional<int32_t> above) {
  const BatchIndexes& indexes = *belief.indexes;
  FetchedBatch batch;
  if (!above || !objects_.rows_apart() || !ReadInHalves(read, belief, *above, batch)) {
    batch = ReadRanked(read, agent_, above, indexes, kBatchSize + 1,
                       above && Fresh(read, belief, *above));
  }
  if (batch.rows.empty()) return std::nullopt;
  return batch;
}

// Reads the batch above above in two halves at once: its first kHalf rows
// here, and the rest on the rows lane. The second half begins at the
// agent's kHalf-th row above above, which lies at or before the first
// half's last row, as the pending rows are among the agent's, and ranks anew
// from there. A first half that is not full holds the whole batch. False
// when the halves cannot be read or do not join up (JoinHalves).
bool PendingBatchReader::ReadInHalves(LaneSession& read, RunBelief& belief, int32_t above,
                                      FetchedBatch& batch) {
  const BatchIndexes& indexes = *belief.indexes;
  std::optional<int64_t> at = AgentRowAt(read, agent_, indexes, above, kHalf);
  if (!at) return false;
  std::optional<int32_t> from = BoundAfter(*at - 1);
  if (!from) return false;
  const bool fresh = Fresh(read, belief, above);
  TaskResult<FetchedBatch> rest = objects_.rows().Run(
      [&](LaneSession& rows) { return ReadRanked(rows, agent_, *from, indexes, kRest, fresh); });
  batch = ReadRanked(read, agent_, above, indexes, kHalf, fresh);
  return JoinHalves(batch, rest.get());
}

// Whether none of the agent's rows above above can be in ct_grade_core yet,
// so that the batch query may take them all as pending without a look at
// it. The claim keeps other runs of the agent away while the belief holds:
// such a row would be one this run sent, and there is none above the
// highest idx it sent, nor above the highest out_id once it had connected
// and claimed the agent. Always false without an index on out_id to ask it
// of.
bool PendingBatchReader::Fresh(LaneSession& read, RunBelief& belief, int32_t above) {
  if (!belief.indexes->out_id) return false;
  if (!belief.top_out_id) belief.top_out_id = TopOutId(read);
  return above >= *belief.top_out_id && above >= belief.highest_sent;
}

// Where only from is given, the span ends at the agent's highest idx. The
// first pending row passes over the copied ones in the index alone, without
// the batch query's reading of the rows themselves.
PendingBatchReader::Look PendingBatchReader::FirstPending(LaneSession& read,
                                                          const BatchIndexes& indexes,
                                                          std::optional<int64_t> from,
                                                          std::optional<int64_t> to) {
  std::optional<int64_t> last = to;
  if (!to) {
    std::optional<std::pair<int64_t, int64_t>> span = AgentSpan(read, agent_, from);
    if (!span) return {};
    from = span->first;
    last = span->second;
  }
  std::optional<int64_t> first = PendingInParts(read, indexes, *from, *last);
  return {first, first || to ? std::nullopt : last};
}

// The span is looked at in three parts at once, one on each lane: at the end
// of a run, every row the run copied is looked at. No write is under way
// here, so the write lane is free.
std::optional<int64_t> PendingBatchReader::PendingInParts(LaneSession& read,
                                                          const BatchIndexes& indexes,
                                                          int64_t first, int64_t last) {
  if (!BoundAfter(first) || !BoundAfter(last)) {
    return PendingIn(read, agent_, indexes, std::nullopt);
  }
  if (first >= last) {
    return PendingIn(read, agent_, indexes,
                     IdxSpan{static_cast<int32_t>(first), static_cast<int32_t>(last)});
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
  auto look = [&](size_t part) {
    return [&, part](LaneSession& s) { return PendingIn(s, agent_, indexes, parts[part]); };
  };
  TaskResult<std::optional<int64_t>> middle = objects_.rows().Run(look(1));
  TaskResult<std::optional<int64_t>> upper = objects_.write().Run(look(2));
  std::optional<int64_t> lower = look(0)(read);
  std::optional<int64_t> in_middle = middle.get();
  std::optional<int64_t> in_upper = upper.get();
  return lower ? lower : in_middle ? in_middle : in_upper;
}

}  // namespace grade_migrate
