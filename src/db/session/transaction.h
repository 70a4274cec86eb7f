// A transaction as a scoped object: begun when it is made, committed only by
// Commit, rolled back when it goes without (an exception on the way out).
#ifndef GRADE_MIGRATE_DB_SESSION_TRANSACTION_H_
#define GRADE_MIGRATE_DB_SESSION_TRANSACTION_H_

#include "platform/ado_connection.h"

namespace grade_migrate {

// On connection, which must outlive it and see no other transaction begun
// meanwhile. Once it has ended, every statement commits by itself again:
// no session sits inside a transaction between two of them.
class Transaction {
 public:
  explicit Transaction(TADOConnection& connection) : connection_(connection) {
    connection_.BeginTrans();
  }
  ~Transaction() {
    if (!ended_) connection_.RollbackTrans();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws EOleException when the server does not commit (a deadlock, a
  // cluster's certification failure, a lost connection); it has then been
  // rolled back, as far as the server answered.
  void Commit() {
    ended_ = true;
    connection_.CommitTrans();
  }
  void Rollback() noexcept {
    ended_ = true;
    connection_.RollbackTrans();
  }

 private:
  TADOConnection& connection_;
  bool ended_ = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_TRANSACTION_H_
