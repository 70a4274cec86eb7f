// The write of a pass's records into ct_grade_core. A record counts as
// written by this run only when the server is seen to hold it after this
// run's own insert of it: what the driver reports is checked, and the pass's
// rows are read back.
#ifndef GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_
#define GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/copy/agent_checkpoint.h"
#include "db/session/agent_claim.h"
#include "db/session/lane.h"
#include "grade_record.h"
#include "platform/parameter_array.h"

namespace grade_migrate {

// What a write came to, as read back from ct_grade_core.
struct WriteOutcome {
  // The records this write stored, seen in ct_grade_core afterwards.
  int32_t stored = 0;
  // The out_id of the last record of the longest run of records from the
  // first one that ct_grade_core holds, stored by this write or before it;
  // none when it does not hold the first.
  std::optional<int32_t> stored_up_to;
  // Records that ct_grade_core held already: another writer stored them,
  // or the unique index on out_id refused them as stored. Not counted, and
  // no failure.
  int32_t stored_before = 0;
  // Records that this write may have stored but could not confirm: the
  // connection was lost once a commit of them had been sent. Not counted.
  int32_t unconfirmed = 0;
  // False when the write ended before a read-back told what ct_grade_core
  // holds (a lost connection, a time-out, a deadlock, a failed read-back):
  // stored and stored_up_to then say nothing.
  bool confirmed = true;
  // Why the first record that is not stored is not: the server's refusal,
  // or a failure of this tool's own when the driver reported a success that
  // the server does not show; or why the write ended before it knew (a lost
  // connection, a time-out, a deadlock). Null when every record is stored,
  // or when the write stopped early without a refusal (the rest then stays
  // pending).
  std::exception_ptr failure;
  // The agent's checkpoint moved as asked, in the transaction that stored
  // every record.
  bool checkpoint_moved = false;
  // The move was made and the server held another value, or refused it: the
  // checkpoint as the run believed it no longer holds.
  bool checkpoint_stale = false;
};

// Writes through the insert statement and reads back through the check
// statement of the write lane's session, under the claim, on that lane's
// thread; one pass's write at a time.
class GradeRecordWriter {
 public:
  // agent is the agent whose rows are copied, checkpoint its checkpoint;
  // not owned, they must outlive the writer.
  GradeRecordWriter(const std::string& agent, AgentCheckpoint& checkpoint)
      : agent_(agent), checkpoint_(checkpoint) {}

  // Writes records, sorted by out_id, in that order. On a transactional
  // table they go in one parameter array inside a transaction with the
  // claim's renewal; should the server refuse it, or not hold all of them
  // after it, the records not held go one by one, so that the ones before a
  // refused record are written and the failure is that record's own. On
  // another engine (MyISAM keeps part of a failed multi-row insert) every
  // record is its own insert, stopping at the first refused one. A record
  // refused as a duplicate of an out_id is stored already: the write goes
  // on. A failure that says nothing about the records (a lost connection, a
  // time-out, a deadlock or a cluster's certification failure) ends the
  // write at once; what it may have stored is then counted in unconfirmed,
  // and later batches find it copied. Reads back, and asks for the engine
  // of ct_grade_core, in autocommit. Throws EDatabaseError when the claim
  // was taken over; every other failure is the outcome's. With no records,
  // only renews the claim. sets are the records' values for their insert
  // (GradeRecordSets). out_id_index names ct_grade_core's index on
  // out_id, when it has one, for the read-back. move, when given, is made in
  // the transaction of the records; should they not all be read back after
  // it committed, the checkpoint is moved back.
  WriteOutcome Write(LaneSession& lane, AgentClaim& claim, const std::vector<GradeRecord>& records,
                     const ParameterArray& sets, const std::optional<std::string>& out_id_index,
                     const std::optional<CheckpointMove>& move);

 private:
  // The record that a one-by-one write stopped at, and why.
  struct Stop {
    size_t index;
    std::exception_ptr failure;
  };
  // A transaction that committed.
  struct Committed {
    bool checkpoint_moved = false;
    bool checkpoint_stale = false;
  };
  WriteOutcome WriteRecords(LaneSession& lane, AgentClaim& claim,
                            const std::vector<GradeRecord>& records, const ParameterArray& sets,
                            const std::optional<CheckpointMove>& move, int32_t& sent);
  bool WritesInBulk(LaneSession& lane);
  std::optional<Committed> InsertInOneTransaction(LaneSession& lane, AgentClaim& claim,
                                                  const std::vector<GradeRecord>& records,
                                                  const ParameterArray& sets,
                                                  const std::optional<CheckpointMove>& move,
                                                  int32_t& sent);
  std::optional<Stop> InsertOneByOne(LaneSession& lane, const std::vector<GradeRecord>& records,
                                     const std::vector<int32_t>& held, std::vector<int32_t>& before,
                                     int32_t& sent);
  bool AllStored(LaneSession& lane, const std::vector<GradeRecord>& records);
  std::vector<int32_t> ReadBackStored(LaneSession& lane, const std::vector<GradeRecord>& records);
  WriteOutcome Judge(const std::vector<GradeRecord>& records, const std::vector<int32_t>& stored,
                     const std::vector<int32_t>& before, const std::optional<Stop>& stop);

  const std::string& agent_;
  AgentCheckpoint& checkpoint_;  // used on the write lane's thread only
  // Whether ct_grade_core is transactional, asked once.
  std::optional<bool> bulk_;
  // The hint that reads ct_grade_core through its out_id index; empty when
  // there is none to name.
  std::string out_id_hint_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_
