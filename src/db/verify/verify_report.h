// What --verify found, and its lines.
#ifndef GRADE_MIGRATE_DB_VERIFY_VERIFY_REPORT_H_
#define GRADE_MIGRATE_DB_VERIFY_VERIFY_REPORT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace grade_migrate {

// The ways a copied row can differ from what a copy writes for its source row.
enum class Difference {
  kRank,         // out_sub_id is not the row's rank in its match
  kPlayer,       // nick_name, player_core, player_id or is_done
  kOtherColumn,  // any other column the copy writes
  kDuplicate,    // the row's idx stands as out_id more than once
  kOrphan,       // an out_id of the agent that is no idx of the agent's rows
};
constexpr size_t kDifferenceKinds = 5;

// The rows of one kind of difference: how many, and the first idx values.
struct DifferingRows {
  // The number of idx values kept for the report.
  static constexpr size_t kListed = 20;

  int64_t count = 0;
  // At most kListed, in the order found; nullopt stands for a NULL out_id.
  std::vector<std::optional<int32_t>> first;

  void Add(std::optional<int32_t> idx) {
    ++count;
    if (first.size() < kListed) first.push_back(idx);
  }
};

struct VerifyReport {
  int64_t checked = 0;   // source rows with at least one copy
  int64_t matching = 0;  // of them, copied once and as a copy writes it
  int64_t pending = 0;   // source rows not copied yet; no difference
  std::array<DifferingRows, kDifferenceKinds> differences;
  // The names of the columns behind kOtherColumn.
  std::set<std::string> other_columns;

  DifferingRows& operator[](Difference kind) { return differences[static_cast<size_t>(kind)]; }
  const DifferingRows& operator[](Difference kind) const {
    return differences[static_cast<size_t>(kind)];
  }
  bool NoDifference() const;
};

// The report as console lines: the rows checked and matching, each kind of
// difference with its count and first idx values, the rows pending, e.g.
// "wrong rank: 2 (idx 17, 18)".
std::vector<std::string> VerifyReportLines(const VerifyReport& report);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_VERIFY_VERIFY_REPORT_H_
