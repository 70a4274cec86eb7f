// Transactions on a connection to the test server: what another session sees
// of the rows a statement wrote, with the connection retaining or not.
#include <gtest/gtest.h>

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

TEST_F(TransactionTest, ARetainingConnectionStaysInATransactionUntilItStopsRetaining) {
  connection_.SetRetaining(true);
  Insert(1);  // before the first BeginTrans, it commits by itself
  connection_.BeginTrans();
  Insert(2);
  connection_.CommitTrans();
  EXPECT_EQ(Seen(), "1,2");
  EXPECT_TRUE(connection_.InTransaction());
  connection_.BeginTrans();  // the one under way goes on
  Insert(3);
  EXPECT_EQ(Seen(), "1,2");
  connection_.RollbackTrans();
  Insert(4);
  connection_.CommitTrans();
  EXPECT_EQ(Seen(), "1,2,4");
  Insert(5);
  connection_.SetRetaining(false);  // rolls the one under way back
  EXPECT_FALSE(connection_.InTransaction());
  Insert(6);
  EXPECT_EQ(Seen(), "1,2,4,6");
}

TEST_F(TransactionTest, AReconnectBeginsWithoutATransaction) {
  connection_.SetRetaining(true);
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
