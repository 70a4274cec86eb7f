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

ResultSet::ResultSet(std::vector<TField> fields, std::vector<Row> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
  Position(0);
}

void ResultSet::Position(size_t row) {
  current_ = std::min(row, rows_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].Attach(current_ < rows_.size() ? &rows_[current_][i] : nullptr);
  }
}

void ResultSet::Next() {
  if (!Eof()) Position(current_ + 1);
}

void ResultSet::First() { Position(0); }

void ResultSet::SetRecNo(int32_t number) { Position(static_cast<size_t>(std::max(number, 1) - 1)); }

void ResultSet::Last() { Position(rows_.empty() ? 0 : rows_.size() - 1); }

TField& ResultSet::FieldByName(std::string_view name) {
  for (TField& field : fields_) {
    if (SameName(field.FieldName(), name)) return field;
  }
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

}  // namespace grade_migrate
