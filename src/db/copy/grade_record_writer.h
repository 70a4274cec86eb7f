// The write of a pass's records into ct_grade_core. A record counts as
// written only when the server is seen to hold it: what the driver reports
// is checked, and the pass's rows are read back.
#ifndef GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_
#define GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/session/database_connection.h"
#include "grade_record.h"

namespace grade_migrate {

// What a write came to, as read back from ct_grade_core.
struct WriteOutcome {
  // The records now in ct_grade_core.
  int32_t stored = 0;
  // The out_id of the last record of the longest run of stored records from
  // the first one; none when the first is not stored.
  std::optional<int32_t> stored_up_to;
  // Why the first record that is not stored is not: the server's refusal,
  // or a failure of this tool's own when the driver reported a success that
  // the server does not show. Null when every record is stored, or when the
  // write stopped early without a refusal (the rest then stays pending).
  std::exception_ptr failure;
};

// Writes through the target statement and reads back through the check
// statement of objects, on its write connection, under its claim; it uses
// nothing else of objects, so that the other connection may serve another
// thread meanwhile. objects is not owned and must outlive the writer. agent
// is the agent whose rows are copied.
class GradeRecordWriter {
 public:
  // The write connection retains its transactions while the writer lives.
  GradeRecordWriter(DatabaseObjects& objects, const std::string& agent);
  ~GradeRecordWriter();
  GradeRecordWriter(const GradeRecordWriter&) = delete;
  GradeRecordWriter& operator=(const GradeRecordWriter&) = delete;

  // Writes records, sorted by out_id, in that order. On a transactional
  // table they go in one parameter array inside a transaction; should the
  // server refuse it, or not hold all of them after it, the records not held
  // go one by one, so that the ones before a refused record are written and
  // the failure is that record's own. On another engine (MyISAM keeps part of
  // a failed multi-row insert) every record is its own insert, stopping at
  // the first refused one. A failure that says nothing about the records (a
  // lost connection, a time-out, a deadlock or a cluster's certification
  // failure) ends the write at once; what it may have stored is then not
  // counted here, and later batches find it copied. The claim is renewed
  // before the rows go, inside the transaction when there is one. Throws
  // EDatabaseError when the claim was taken over, and the failure of the
  // read-back or of asking for the engine of ct_grade_core. With no records,
  // only renews the claim. out_id_index names ct_grade_core's index on
  // out_id, when it has one, for the read-back.
  WriteOutcome Write(const std::vector<GradeRecord>& records,
                     const std::optional<std::string>& out_id_index);

 private:
  // The record that a one-by-one write stopped at, and why.
  struct Stop {
    size_t index;
    std::exception_ptr failure;
  };

  bool WritesInBulk();
  bool InsertInOneTransaction(const std::vector<GradeRecord>& records);
  std::optional<Stop> InsertOneByOne(const std::vector<GradeRecord>& records,
                                     const std::vector<int32_t>& stored);
  bool AllStored(const std::vector<GradeRecord>& records);
  void OpenReadBack(TADOQuery& lookup);
  std::vector<int32_t> ReadBackStored(const std::vector<GradeRecord>& records);

  DatabaseObjects& objects_;
  const std::string& agent_;
  // Whether ct_grade_core is transactional, asked once.
  std::optional<bool> bulk_;
  // The hint that reads ct_grade_core through its out_id index; empty when
  // there is none to name.
  std::string out_id_hint_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_GRADE_RECORD_WRITER_H_
