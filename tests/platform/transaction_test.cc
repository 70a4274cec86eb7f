// Transactions on a connection to the test server: what another session sees
// of the rows a statement wrote, inside a transaction or not.
#include "db/session/transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/tool_connection.h"

namespace grade_migrate::testing {
namespace {

class TransactionTest : public ToolConnectionTest {
 protected:
  void SetUp() override {
    ToolConnectionTest::SetUp();
    if (IsSkipped()) return;
    db().Query("create table t (n int primary key) engine = InnoDB");
  }

  void Insert(int n) {
    query_.SetSQL("insert into t values (" + std::to_string(n) + ")");
    query_.ExecSQL();
  }

  // The rows of t that another session sees.
  std::string Seen() const {
    return db().Value("select coalesce(group_concat(n order by n), '') from t");
  }
};

TEST_F(TransactionTest, EachStatementCommitsByItselfOutsideATransaction) {
  connection_.BeginTrans();
  Insert(1);
  EXPECT_EQ(Seen(), "");
  connection_.CommitTrans();
  EXPECT_FALSE(connection_.InTransaction());
  Insert(2);
  EXPECT_EQ(Seen(), "1,2");
  connection_.BeginTrans();
  Insert(3);
  connection_.RollbackTrans();
  Insert(4);
  EXPECT_EQ(Seen(), "1,2,4");
}

// The scoped form the copy writes its passes in: only Commit commits, and
// leaving the scope any other way, an exception included, rolls back.
TEST_F(TransactionTest, AScopedTransactionCommitsOnlyWhenToldTo) {
  {
    Transaction transaction(connection_);
    Insert(1);
    transaction.Commit();
  }
  try {
    Transaction transaction(connection_);
    Insert(2);
    throw std::runtime_error("a failure before the commit");
  } catch (const std::runtime_error&) {
  }
  {
    Transaction transaction(connection_);
    Insert(3);
  }
  EXPECT_FALSE(connection_.InTransaction());
  Insert(4);
  EXPECT_EQ(Seen(), "1,4");
}

TEST_F(TransactionTest, AReconnectBeginsWithoutATransaction) {
  connection_.BeginTrans();
  Insert(1);
  query_.SetConnection(nullptr);
  connection_.Close();
  connection_.Open();
  query_.SetConnection(&connection_);
  EXPECT_FALSE(connection_.InTransaction());
  Insert(2);
  EXPECT_EQ(Seen(), "2");
}

}  // namespace
}  // namespace grade_migrate::testing
