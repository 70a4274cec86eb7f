/*
 * Turns a finished VerifyReport into console lines and into a yes or no. VerifyReportLines joins
 * the column names once, then gives each kind of difference its line through RowsText.
 * NoDifference looks at the difference counts only, so rows still pending do not fail a run.
 */
#include "db/verify/verify_report.h"

namespace grade_migrate {
namespace {

// Indexed by the value of Difference, so the texts must stand in the enum's order.
constexpr std::array<const char*, kDifferenceKinds> kKindNames = {
    "wrong rank",
    "wrong player details",
    "another column differs",
    "out_id present more than once",
    "out_id without a source row",
};

// "3 (idx 4, 5, NULL)", "25 (idx 1, ..., 20, and 5 more)", or "0".
std::string RowsText(const DifferingRows& rows, const std::string& columns) {
  std::string text = std::to_string(rows.count);
  if (rows.count == 0) return text;
  text += " (idx ";
  for (size_t i = 0; i < rows.first.size(); ++i) {
    if (i > 0) text += ", ";
    text += rows.first[i] ? std::to_string(*rows.first[i]) : "NULL";
  }
  // count goes on after first is full at kListed: 25 rows added leave 20 in first, so more is 5.
  const int64_t more = rows.count - static_cast<int64_t>(rows.first.size());
  if (more > 0) text += ", and " + std::to_string(more) + " more";
  if (!columns.empty()) text += "; columns " + columns;
  return text + ")";
}

}  // namespace

bool VerifyReport::NoDifference() const {
  for (const DifferingRows& rows : differences) {
    if (rows.count > 0) return false;
  }
  return true;
}

std::vector<std::string> VerifyReportLines(const VerifyReport& report) {
  std::string columns;
  for (const std::string& column : report.other_columns) {
    // The set yields each name once, in sorted order.
    columns += (columns.empty() ? "" : ", ") + column;
  }
  std::vector<std::string> lines = {"rows checked: " + std::to_string(report.checked),
                                    "rows that match: " + std::to_string(report.matching)};
  for (size_t kind = 0; kind < kDifferenceKinds; ++kind) {
    const bool other = kind == static_cast<size_t>(Difference::kOtherColumn);
    lines.push_back(std::string(kKindNames[kind]) + ": " +
                    RowsText(report.differences[kind], other ? columns : ""));
  }
  lines.push_back("rows still pending: " + std::to_string(report.pending));
  return lines;
}

}  // namespace grade_migrate
