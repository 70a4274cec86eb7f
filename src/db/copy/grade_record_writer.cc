#include "db/copy/grade_record_writer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/copy/copy_queries.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// A failure that tells nothing about the rows sent: the statement never got
// its answer (time-out, interruption, lost connection), or the transaction
// was rolled back as a whole (a deadlock, a cluster's certification
// failure). Sending the rows again one by one would meet the same fate.
bool SaysNothingOfTheRows(const EOleException& failure) {
  const std::string& state = failure.sql_state();
  return state.rfind("08", 0) == 0 || state.rfind("HYT", 0) == 0 || state.rfind("40", 0) == 0 ||
         state == "70100" || state == "HY018";
}

EDatabaseError NotStored(const GradeRecord& record) {
  return EDatabaseError("The row with idx " + std::to_string(record.out_id) +
                        " was reported written but is not in ct_grade_core");
}

// Reads back that a cluster aborted, tried again before the read counts as failed.
constexpr int kReadBackAttempts = 5;

bool Holds(const std::vector<int32_t>& stored, int32_t out_id) {
  return std::binary_search(stored.begin(), stored.end(), out_id);
}

// A span of idx at most this many times as wide as its records is read back
// from the out_id index in one range: an entry of the range costs about a
// quarter of the look-up of a row.
constexpr int64_t kRangeReadBackWidth = 4;

}  // namespace

GradeRecordWriter::GradeRecordWriter(DatabaseObjects& objects, const std::string& agent)
    : objects_(objects), agent_(agent) {
  objects_.write_connection->SetRetaining(true);
}

GradeRecordWriter::~GradeRecordWriter() { objects_.write_connection->SetRetaining(false); }

WriteOutcome GradeRecordWriter::Write(const std::vector<GradeRecord>& records,
                                      const std::optional<std::string>& out_id_index) {
  out_id_hint_ = ForceIndexHint(out_id_index);
  if (records.empty()) {
    objects_.claim->Renew();
    if (objects_.write_connection->InTransaction()) objects_.write_connection->CommitTrans();
    return {};
  }
  std::vector<int32_t> stored;
  if (WritesInBulk()) {
    try {
      // A success the driver reports with a diagnostic or a wrong count is
      // not taken on trust either: the read-back tells what is there.
      InsertInOneTransaction(records);
    } catch (const EOleException& failure) {
      if (SaysNothingOfTheRows(failure)) return {0, std::nullopt, std::current_exception()};
    }
    if (AllStored(records)) {
      return {static_cast<int32_t>(records.size()), records.back().out_id, nullptr};
    }
    stored = ReadBackStored(records);
  }
  objects_.claim->Renew();
  std::optional<Stop> stop = InsertOneByOne(records, stored);
  if (!stop && AllStored(records)) {
    return {static_cast<int32_t>(records.size()), records.back().out_id, nullptr};
  }
  try {
    stored = ReadBackStored(records);
  } catch (const Exception&) {
    if (stop) std::rethrow_exception(stop->failure);
    throw;
  }

  WriteOutcome outcome;
  size_t leading = 0;
  while (leading < records.size() && Holds(stored, records[leading].out_id)) ++leading;
  for (const GradeRecord& record : records) outcome.stored += Holds(stored, record.out_id) ? 1 : 0;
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
// claim's renewal: it commits whole, and only while the claim is this run's,
// or not at all. The connection retains its transactions: the read-back
// after the commit is the first statement of the next one, so a pass costs
// no round trips for turning autocommit off and on. False, after a rollback,
// when the driver reports a success with a diagnostic or with a count other
// than the rows sent. Throws the server's refusal and the claim's loss, after
// a rollback.
bool GradeRecordWriter::InsertInOneTransaction(const std::vector<GradeRecord>& records) {
  TADOQuery& target = *objects_.target;
  SetInsertGradeRecords(target, records);
  TADOConnection& connection = *objects_.write_connection;
  connection.BeginTrans();
  try {
    objects_.claim->Renew();
    TExecResult result = target.ExecSQLArray(static_cast<int32_t>(records.size()));
    if (result.warning || result.rows_affected != static_cast<int64_t>(records.size())) {
      connection.RollbackTrans();
      return false;
    }
  } catch (...) {
    connection.RollbackTrans();
    throw;
  }
  connection.CommitTrans();
  return true;
}

// Inserts, in order, each record that stored does not hold, each committed by
// itself (on a connection retaining its transaction, by a commit of its own),
// until one is refused. A success that comes with a diagnostic or with a
// count other than one row is confirmed by reading the row back: the
// connector reports some refusals (a value truncated) that way.
std::optional<GradeRecordWriter::Stop> GradeRecordWriter::InsertOneByOne(
    const std::vector<GradeRecord>& records, const std::vector<int32_t>& stored) {
  TADOQuery& target = *objects_.target;
  TADOConnection& connection = *objects_.write_connection;
  for (size_t i = 0; i < records.size(); ++i) {
    if (Holds(stored, records[i].out_id)) continue;
    SetInsertGradeRecords(target, {records[i]});
    TExecResult result;
    try {
      result = target.ExecSQL();
      if (connection.InTransaction()) connection.CommitTrans();
    } catch (const Exception&) {
      if (connection.InTransaction()) connection.RollbackTrans();
      return Stop{i, std::current_exception()};
    }
    if (!result.warning && result.rows_affected == 1) continue;
    if (!ReadBackStored({records[i]}).empty()) continue;
    if (result.warning) {
      return Stop{i, std::make_exception_ptr(
                         EOleException(result.warning->message, result.warning->sql_state))};
    }
    return Stop{i, std::make_exception_ptr(NotStored(records[i]))};
  }
  return std::nullopt;
}

// Whether ct_grade_core holds every record: the read-back of a pass that
// went as reported. Where the records lie close together, the out_ids of
// their span are read from the index; elsewhere the server answers for all
// of the agent's rows in the span (the records and those stored before), in
// one row.
bool GradeRecordWriter::AllStored(const std::vector<GradeRecord>& records) {
  TADOQuery& lookup = *objects_.check;
  const int32_t first = records.front().out_id;
  const int32_t last = records.back().out_id;
  const int64_t width = int64_t{last} - first + 1;
  if (out_id_hint_.empty() || width > kRangeReadBackWidth * static_cast<int64_t>(records.size())) {
    SetAllStoredQuery(lookup, agent_, first, last);
    OpenReadBack(lookup);
    return lookup.FieldByName("value").AsInteger() == 1;
  }
  SetTargetOutIdsQuery(lookup, out_id_hint_, first, last);
  OpenReadBack(lookup);
  std::vector<int32_t> stored;
  const TField& out_id = lookup.FieldByName("value");
  for (; !lookup.Eof(); lookup.Next()) stored.push_back(out_id.AsInteger());
  return std::all_of(records.begin(), records.end(),
                     [&stored](const GradeRecord& r) { return Holds(stored, r.out_id); });
}

// Runs a read-back. A cluster aborts a read of a table that another node is
// altering (a deadlock); the rows just written would then go uncounted
// though stored, so the read is tried again a few times first.
void GradeRecordWriter::OpenReadBack(TADOQuery& lookup) {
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

// The out_ids of records that ct_grade_core holds, ascending.
std::vector<int32_t> GradeRecordWriter::ReadBackStored(const std::vector<GradeRecord>& records) {
  TADOQuery& lookup = *objects_.check;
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
bool GradeRecordWriter::WritesInBulk() {
  if (!bulk_) {
    TADOQuery& lookup = *objects_.check;
    SetTargetIsTransactionalQuery(lookup);
    lookup.Open();
    bulk_ = !lookup.IsEmpty() && lookup.FieldByName("value").AsString() == "YES";
  }
  return *bulk_;
}

}  // namespace grade_migrate
