/*
 * Walks a fetched result by pointing the fields at the cells of the current row. The moves all go
 * through Position, which keeps current_ between 0 and rows_, where rows_ means Eof. Whatever
 * changes the cells' storage must call Position again, or the fields point at old memory.
 */
#include "platform/result_set.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

ResultSet::ResultSet(std::vector<TField> fields, std::vector<FieldValue> cells, TextStore texts)
    : fields_(std::move(fields)),
      cells_(std::move(cells)),
      rows_(fields_.empty() ? 0 : cells_.size() / fields_.size()),
      texts_(std::move(texts)) {
  Position(0);
}

void ResultSet::Position(size_t row) {
  current_ = std::min(row, rows_);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // With 3 fields, field 1 of row 2 reads cells_[7]; at Eof the fields are attached to null.
    fields_[i].Attach(current_ < rows_ ? &cells_[current_ * fields_.size() + i] : nullptr);
  }
}

void ResultSet::Next() {
  if (!Eof()) Position(current_ + 1);
}

void ResultSet::First() { Position(0); }

// Numbers below 1 land on the first row; the subtraction comes after the clamp, so it cannot go
// negative.
void ResultSet::SetRecNo(int32_t number) { Position(static_cast<size_t>(std::max(number, 1) - 1)); }

void ResultSet::Last() { Position(rows_ == 0 ? 0 : rows_ - 1); }

void ResultSet::Append(ResultSet&& other) {
  auto same = [](const TField& a, const TField& b) {
    return a.FieldName() == b.FieldName() && a.kind() == b.kind();
  };
  if (!std::equal(fields_.begin(), fields_.end(), other.fields_.begin(), other.fields_.end(),
                  same)) {
    throw EDatabaseError("Cannot append a result of other columns");
  }
  cells_.insert(cells_.end(), other.cells_.begin(), other.cells_.end());
  rows_ += other.rows_;
  // The copied cells still refer to other's texts, so the blocks holding them must move over
  // before other is reset.
  texts_.Absorb(std::move(other.texts_));
  other = ResultSet();
  Position(0);
}

TField& ResultSet::FieldByName(std::string_view name) {
  for (TField& field : fields_) {
    if (SameName(field.FieldName(), name)) return field;
  }
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

}  // namespace grade_migrate
