/*
 * Checks the rewriting of named parameters into ODBC's question-mark markers, and what a query
 * without a connection answers.
 */
#include "platform/ado_query.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

TEST(ReplaceNamedParametersTest, TurnsNamesIntoMarkersOutsideQuotes) {
  // A colon starts a name only outside single quotes, double quotes and backticks, and neither ::
  // nor := counts as one. Markers already in the text stay.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"select :a, :b_2 from t", "select ?, ? from t"},
      {"values (?, ?)", "values (?, ?)"},
      {"select ':a', \":b\", `:c`", "select ':a', \":b\", `:c`"},
      {"select a::int", "select a::int"},
      {"select @x := 1", "select @x := 1"},
      {"where x = :x", "where x = ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceNamedParameters(c.text), c.expected) << c.text;
}

TEST(TADOQueryTest, UnattachedQueryFailsToRunAndHasNoRows) {
  TADOQuery query;
  query.SetSQL("select 1");
  // Both are true before any Open, so a loop that runs until Eof makes no pass.
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_TRUE(query.Eof());
  try {
    query.Open();
    ADD_FAILURE() << "opened without a connection";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Connection is not open");
  }
  try {
    query.FieldByName("idx");
    ADD_FAILURE() << "found a field without a result";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'idx' not found");
  }
}

}  // namespace
}  // namespace grade_migrate
