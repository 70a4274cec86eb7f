// The whole result of a query, held on the client, and the cursor that walks
// it.
#ifndef GRADE_MIGRATE_PLATFORM_RESULT_SET_H_
#define GRADE_MIGRATE_PLATFORM_RESULT_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/field.h"
#include "platform/text_store.h"

namespace grade_migrate {

// The columns and rows of a fetched result and the current row, which the
// fields read. The values of all rows lie in one vector, row after row, and
// their texts in one store: a result of a thousand rows is a handful of
// allocations. Movable but not copyable: the fields point into the rows, and
// a move hands the rows' storage over as it is.
class ResultSet {
 public:
  // No columns and no rows.
  ResultSet() = default;
  // cells holds the rows one after another, each one value per field in the
  // fields' order; their texts lie in texts. Stands on the first row.
  ResultSet(std::vector<TField> fields, std::vector<FieldValue> cells, TextStore texts);
  ResultSet(ResultSet&&) noexcept = default;
  ResultSet& operator=(ResultSet&&) noexcept = default;
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  bool IsEmpty() const { return rows_ == 0; }
  bool Eof() const { return current_ >= rows_; }
  // To the following row; from the last row, to Eof; at Eof, nowhere.
  void Next();
  void First();
  void Last();
  int32_t RecordCount() const { return static_cast<int32_t>(rows_); }
  // The bytes of the texts of the rows.
  size_t TextBytes() const { return texts_.bytes(); }
  // The current row's number, from 1; RecordCount() + 1 at Eof.
  int32_t RecNo() const { return static_cast<int32_t>(current_) + 1; }
  // Moves to row number, from 1 (past the last row: to Eof).
  void SetRecNo(int32_t number);

  // Adds the rows of other, a result of the same columns, after these, and
  // stands on the first row. Throws EDatabaseError when the columns differ
  // in number, name or kind.
  void Append(ResultSet&& other);

  // The column of that name, in any letter case. Throws EDatabaseError
  // "Field '%s' not found".
  TField& FieldByName(std::string_view name);

 private:
  void Position(size_t row);

  std::vector<TField> fields_;
  std::vector<FieldValue> cells_;
  size_t rows_ = 0;
  TextStore texts_;
  size_t current_ = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_RESULT_SET_H_
