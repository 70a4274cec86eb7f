/*
 * Moves the cursor of a small in-memory ResultSet and checks what the position and the fields then
 * report. Fields read the row the cursor is on, so the same name yields another value after each
 * move. Rows count from 1, and Eof is a position of its own after the last row, numbered
 * RecordCount() + 1.
 */
#include "platform/result_set.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Three rows of (idx, Name).
ResultSet ThreeRows() {
  std::vector<TField> fields;
  fields.emplace_back("idx", FieldKind::kInteger);
  fields.emplace_back("Name", FieldKind::kText);
  // Cells lie row by row, in the order of fields: 10, "row 10", 20, "row 20" and so on. A text
  // cell holds only a reference into texts, so the two go to the result together.
  std::vector<FieldValue> cells;
  TextStore texts;
  for (int64_t idx : {10, 20, 30}) {
    cells.push_back(idx);
    cells.push_back(TextRef{texts.Add("row " + std::to_string(idx))});
  }
  return ResultSet(std::move(fields), std::move(cells), std::move(texts));
}

TEST(ResultSetTest, WalksEveryRowOnceThenStaysAtEof) {
  ResultSet result = ThreeRows();
  EXPECT_FALSE(result.IsEmpty());
  EXPECT_EQ(result.RecordCount(), 3);
  std::vector<int32_t> seen;
  for (; !result.Eof(); result.Next()) {
    EXPECT_EQ(result.RecNo(), static_cast<int32_t>(seen.size()) + 1);
    seen.push_back(result.FieldByName("idx").AsInteger());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
  // A further Next at Eof must not count on: RecNo stays at 4 for three rows.
  result.Next();
  EXPECT_TRUE(result.Eof());
  EXPECT_EQ(result.RecNo(), 4);
  result.Last();
  EXPECT_EQ(result.FieldByName("idx").AsInteger(), 30);
  result.First();
  EXPECT_EQ(result.FieldByName("idx").AsInteger(), 10);
}

TEST(ResultSetTest, SetRecNoClampsToTheRowsAndEof) {
  struct Case {
    int32_t number;
    int32_t rec_no;
    int32_t idx;  // 0: at Eof
  } cases[] = {
      {1, 1, 10}, {3, 3, 30}, {2, 2, 20}, {0, 1, 10}, {-5, 1, 10}, {4, 4, 0}, {99, 4, 0},
  };
  // One result serves all cases, so the moves also go backwards, as from row 3 to row 2.
  ResultSet result = ThreeRows();
  for (const Case& c : cases) {
    result.SetRecNo(c.number);
    EXPECT_EQ(result.RecNo(), c.rec_no) << c.number;
    EXPECT_EQ(result.Eof(), c.idx == 0) << c.number;
    // At Eof there is no value to compare; reading one throws.
    if (c.idx != 0) {
      EXPECT_EQ(result.FieldByName("idx").AsInteger(), c.idx) << c.number;
    }
  }
}

TEST(ResultSetTest, FindsFieldsInAnyCaseAndReadsNoRowAtEof) {
  ResultSet result = ThreeRows();
  EXPECT_EQ(result.FieldByName("NAME").AsString(), "row 10");
  EXPECT_EQ(result.FieldByName("name").FieldName(), "Name");
  try {
    result.FieldByName("rank");
    ADD_FAILURE() << "found a field the result lacks";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'rank' not found");
  }
  // At Eof the field is still found by name; it is AsInteger that throws.
  result.SetRecNo(4);
  try {
    result.FieldByName("idx").AsInteger();
    ADD_FAILURE() << "read a value at Eof";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'idx' has no current row");
  }
}

// The fields point into the rows: a moved result must still read its own.
TEST(ResultSetTest, AMovedResultKeepsItsRowsAndPosition) {
  ResultSet original = ThreeRows();
  original.Next();
  ResultSet moved = std::move(original);
  EXPECT_EQ(moved.FieldByName("idx").AsInteger(), 20);
  // Move assignment is separate from the move construction above and has to keep the fields
  // reading their own rows as well.
  ResultSet assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.FieldByName("Name").AsString(), "row 20");
  assigned.Next();
  EXPECT_EQ(assigned.FieldByName("idx").AsInteger(), 30);
}

TEST(ResultSetTest, AnEmptyResultIsAtEof) {
  ResultSet none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(none.Eof());
  // With no rows, Last and First find nothing to stand on, and RecNo stays at 0 + 1.
  none.Last();
  none.First();
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(none.RecNo(), 1);
  EXPECT_EQ(none.RecordCount(), 0);
}

}  // namespace
}  // namespace grade_migrate
