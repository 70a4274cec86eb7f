#include "db/copy/grade_record_writer.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "db/copy/copy_queries.h"
#include "db/session/database_connection.h"
#include "db/session/transaction.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// A failure that tells nothing about the rows sent (FateUnknown): sending
// them again one by one would meet the same fate.
bool SaysNothingOfTheRows(const EOleException& failure) { return FateUnknown(failure); }

EDatabaseError NotStored(const GradeRecord& record) {
  return EDatabaseError("The row with idx " + std::to_string(record.out_id) +
                        " was reported written but is not in ct_grade_core");
}

// Reads back that a cluster aborted, tried again before the read counts as failed.
constexpr int kReadBackAttempts = 5;

bool Holds(const std::vector<int32_t>& stored, int32_t out_id) {
  return std::binary_search(stored.begin(), stored.end(), out_id);
}

// The unique index on out_id refused the row: it is stored already.
bool StoredAlready(const EOleException& failure) {
  return failure.sql_state() == "23000" &&
         std::string_view(failure.what()).find("Duplicate entry") != std::string_view::npos;
}

// A failure that leaves a commit sent to the server without its answer.
bool CommitUnanswered(const EOleException& failure) {
  return failure.sql_state().rfind("40", 0) != 0;
}

// Runs a read-back. A cluster aborts a read of a table that another node is
// altering (a deadlock); the rows just written would then go uncounted
// though stored, so the read is tried again a few times first.
void OpenReadBack(TADOQuery& lookup) {
  for (int attempt = 1;; ++attempt) {
    try {
      lookup.Open();
      return;
    } catch (const EOleException& failure) {
      if (failure.sql_state().rfind("40", 0) != 0 || attempt == kReadBackAttempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }
}

// A span of idx at most this many times as wide as its records is read back
// from the out_id index in one range: an entry of the range costs about a
// quarter of the look-up of a row.
constexpr int64_t kRangeReadBackWidth = 4;

}  // namespace

WriteOutcome GradeRecordWriter::Write(LaneSession& lane, AgentClaim& claim,
                                      const std::vector<GradeRecord>& records,
                                      const ParameterArray& sets,
                                      const std::optional<std::string>& out_id_index,
                                      const std::optional<CheckpointMove>& move) {
  out_id_hint_ = ForceIndexHint(out_id_index);
  if (records.empty()) {
    claim.Renew(lane.claim);
    return {};
  }
  int32_t sent = 0;
  try {
    return WriteRecords(lane, claim, records, sets, move, sent);
  } catch (const Exception&) {
    if (claim.lost()) throw;
    // What was sent and committed is not known to be stored.
    return {0, std::nullopt, 0, sent, false, std::current_exception(), false, false};
  }
}

// sent counts the records whose insert may have been committed so far.
WriteOutcome GradeRecordWriter::WriteRecords(LaneSession& lane, AgentClaim& claim,
                                             const std::vector<GradeRecord>& records,
                                             const ParameterArray& sets,
                                             const std::optional<CheckpointMove>& move,
                                             int32_t& sent) {
  const auto all = static_cast<int32_t>(records.size());
  // Held before this write's own inserts: stored by others.
  std::vector<int32_t> before;
  std::vector<int32_t> held;
  if (WritesInBulk(lane)) {
    // A success the driver reports with a diagnostic or a wrong count is
    // not taken on trust either: the read-back tells what is there.
    if (std::optional<Committed> committed =
            InsertInOneTransaction(lane, claim, records, sets, move, sent)) {
      if (AllStored(lane, records)) {
        return {all,
                records.back().out_id,
                0,
                0,
                true,
                nullptr,
                committed->checkpoint_moved,
                committed->checkpoint_stale};
      }
      // The checkpoint must not stand past rows the server does not hold.
      if (committed->checkpoint_moved) checkpoint_.Move(lane, claim.key(), {move->to, move->from});
      held = ReadBackStored(lane, records);
    } else {
      before = ReadBackStored(lane, records);
      held = before;
    }
  }
  claim.Renew(lane.claim);
  std::optional<Stop> stop = InsertOneByOne(lane, records, held, before, sent);
  if (!stop && before.empty() && AllStored(lane, records)) {
    return {all, records.back().out_id, 0, 0, true, nullptr, false, false};
  }
  std::vector<int32_t> stored;
  try {
    stored = ReadBackStored(lane, records);
  } catch (const Exception&) {
    if (stop) std::rethrow_exception(stop->failure);
    throw;
  }
  std::sort(before.begin(), before.end());
  return Judge(records, stored, before, stop);
}

// The outcome that the read-back stored shows: before are the records that
// others stored.
WriteOutcome GradeRecordWriter::Judge(const std::vector<GradeRecord>& records,
                                      const std::vector<int32_t>& stored,
                                      const std::vector<int32_t>& before,
                                      const std::optional<Stop>& stop) {
  WriteOutcome outcome;
  size_t leading = 0;
  while (leading < records.size() && Holds(stored, records[leading].out_id)) ++leading;
  for (const GradeRecord& record : records) {
    if (!Holds(stored, record.out_id)) continue;
    ++(Holds(before, record.out_id) ? outcome.stored_before : outcome.stored);
  }
  if (leading > 0) outcome.stored_up_to = records[leading - 1].out_id;
  if (leading == records.size()) return outcome;
  if (stop && stop->index == leading) {
    outcome.failure = stop->failure;
  } else if (!stop || stop->index > leading) {
    outcome.failure = std::make_exception_ptr(NotStored(records[leading]));
  }
  return outcome;
}

// All the records in one parameter array and one transaction with the
// claim's renewal and the checkpoint's move: it commits whole, and only while
// the claim is this run's, or not at all. None, after a rollback, when the
// driver reports a success with a diagnostic or with a count other than the
// rows sent, or the server refuses a record. A refused move leaves the
// records to commit without it. Throws the claim's loss, a failure that says nothing of
// the rows (SaysNothingOfTheRows), and the failure of a commit that may have
// gone through, with sent then counting the records.
std::optional<GradeRecordWriter::Committed> GradeRecordWriter::InsertInOneTransaction(
    LaneSession& lane, AgentClaim& claim, const std::vector<GradeRecord>& records,
    const ParameterArray& sets, const std::optional<CheckpointMove>& move, int32_t& sent) {
  SetInsertGradeRecordsQuery(lane.insert);
  Transaction transaction(lane.connection);
  Committed committed;
  try {
    claim.Renew(lane.claim);
    TExecResult result = lane.insert.ExecSQLArray(sets);
    if (result.warning || result.rows_affected != static_cast<int64_t>(records.size())) {
      return std::nullopt;
    }
    if (move) {
      committed.checkpoint_moved = checkpoint_.Move(lane, claim.key(), *move);
      committed.checkpoint_stale = !committed.checkpoint_moved;
    }
  } catch (const EOleException& failure) {
    if (SaysNothingOfTheRows(failure)) throw;
    return std::nullopt;
  }
  sent = static_cast<int32_t>(records.size());
  try {
    transaction.Commit();
  } catch (const EOleException& failure) {
    if (CommitUnanswered(failure)) throw;
    sent = 0;
    throw;
  }
  return committed;
}

// Inserts, in order, each record that held does not hold, each committed by
// itself, until one is refused; a record refused as a duplicate of an
// out_id is stored already and goes to before. A success that comes with a
// diagnostic or with a count other than one row is confirmed by reading the
// row back: the connector reports some refusals (a value truncated) that
// way. sent counts the inserts that may have been committed.
std::optional<GradeRecordWriter::Stop> GradeRecordWriter::InsertOneByOne(
    LaneSession& lane, const std::vector<GradeRecord>& records, const std::vector<int32_t>& held,
    std::vector<int32_t>& before, int32_t& sent) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (Holds(held, records[i].out_id)) continue;
    SetInsertGradeRecordsQuery(lane.insert);
    TExecResult result;
    try {
      result = lane.insert.ExecSQLArray(GradeRecordSets({&records[i], 1}));
    } catch (const EOleException& failure) {
      if (StoredAlready(failure)) {
        before.push_back(records[i].out_id);
        continue;
      }
      if (SaysNothingOfTheRows(failure) && CommitUnanswered(failure)) ++sent;
      return Stop{i, std::current_exception()};
    } catch (const Exception&) {
      return Stop{i, std::current_exception()};
    }
    ++sent;
    if (!result.warning && result.rows_affected == 1) continue;
    if (!ReadBackStored(lane, {records[i]}).empty()) continue;
    if (result.warning) {
      return Stop{i, std::make_exception_ptr(
                         EOleException(result.warning->message, result.warning->sql_state))};
    }
    return Stop{i, std::make_exception_ptr(NotStored(records[i]))};
  }
  return std::nullopt;
}

// Whether ct_grade_core holds every record: the read-back of a pass that
// went as reported, right after this session's own commits of them. Where
// the records lie close together, the out_ids of their span are read from
// the index; elsewhere the server answers for all of the agent's rows in the
// span (the records and those stored before), in one row.
bool GradeRecordWriter::AllStored(LaneSession& lane, const std::vector<GradeRecord>& records) {
  TADOQuery& lookup = lane.check;
  const int32_t first = records.front().out_id;
  const int32_t last = records.back().out_id;
  const int64_t width = int64_t{last} - first + 1;
  if (out_id_hint_.empty() || width > kRangeReadBackWidth * static_cast<int64_t>(records.size())) {
    SetAllStoredQuery(lookup, agent_, first, last, lane.on_cluster);
    OpenReadBack(lookup);
    return lookup.FieldByName("value").AsInteger() == 1;
  }
  SetTargetOutIdsQuery(lookup, out_id_hint_, first, last, lane.on_cluster);
  OpenReadBack(lookup);
  std::vector<int32_t> stored;
  const TField& out_id = lookup.FieldByName("value");
  for (; !lookup.Eof(); lookup.Next()) stored.push_back(out_id.AsInteger());
  return std::all_of(records.begin(), records.end(),
                     [&stored](const GradeRecord& r) { return Holds(stored, r.out_id); });
}

// The out_ids of records that ct_grade_core holds, ascending.
std::vector<int32_t> GradeRecordWriter::ReadBackStored(LaneSession& lane,
                                                       const std::vector<GradeRecord>& records) {
  TADOQuery& lookup = lane.check;
  SetStoredRowsQuery(lookup, agent_, records.front().out_id, records.back().out_id);
  OpenReadBack(lookup);
  std::vector<int32_t> stored;
  for (; !lookup.Eof(); lookup.Next()) {
    int32_t idx = lookup.FieldByName("value").AsInteger();
    auto record =
        std::lower_bound(records.begin(), records.end(), idx,
                         [](const GradeRecord& r, int32_t value) { return r.out_id < value; });
    if (record != records.end() && record->out_id == idx) stored.push_back(idx);
  }
  return stored;
}

// A non-transactional table (MyISAM) may keep part of a failed multi-row
// insert: one insert per row there.
bool GradeRecordWriter::WritesInBulk(LaneSession& lane) {
  if (!bulk_) {
    TADOQuery& lookup = lane.check;
    SetTargetIsTransactionalQuery(lookup);
    lookup.Open();
    bulk_ = !lookup.IsEmpty() && lookup.FieldByName("value").AsString() == "YES";
  }
  return *bulk_;
}

}  // namespace grade_migrate
