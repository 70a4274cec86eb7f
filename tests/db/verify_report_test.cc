// The lines of --verify's report.
#include "db/verify/verify_report.h"

#include <gtest/gtest.h>

namespace grade_migrate {
namespace {

TEST(VerifyReportLinesTest, ACleanReport) {
  VerifyReport report;
  report.checked = 1200;
  report.matching = 1200;
  // Pending rows are reported but are no difference: NoDifference stays true with 7 of them.
  report.pending = 7;
  EXPECT_TRUE(report.NoDifference());
  // A kind with a count of zero still gets its line, but without the parentheses that list idx
  // values.
  EXPECT_EQ(
      VerifyReportLines(report),
      (std::vector<std::string>{"rows checked: 1200", "rows that match: 1200", "wrong rank: 0",
                                "wrong player details: 0", "another column differs: 0",
                                "out_id present more than once: 0",
                                "out_id without a source row: 0", "rows still pending: 7"}));
}

TEST(VerifyReportLinesTest, EachKindWithItsCountAndTheFirstTwentyIdx) {
  VerifyReport report;
  report.checked = 40;
  report.matching = 10;
  // This adds 25 values, 101 to 125. The count goes to 25 while first stops at 20 entries, so the
  // line ends at 120 with "and 5 more".
  for (int32_t idx = 101; idx <= 125; ++idx) report[Difference::kRank].Add(idx);
  report[Difference::kPlayer].Add(7);
  report[Difference::kOtherColumn].Add(8);
  report[Difference::kOtherColumn].Add(9);
  // The expected line names create_time first although it is given second here.
  report.other_columns = {"room_code", "create_time"};
  report[Difference::kDuplicate].Add(10);
  // A row without an idx still counts: it is printed as NULL and makes the total 2 together with
  // 99.
  report[Difference::kOrphan].Add(std::nullopt);
  report[Difference::kOrphan].Add(99);
  EXPECT_FALSE(report.NoDifference());
  EXPECT_EQ(report[Difference::kRank].first.size(), 20u);
  EXPECT_EQ(VerifyReportLines(report),
            (std::vector<std::string>{
                "rows checked: 40", "rows that match: 10",
                "wrong rank: 25 (idx 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, "
                "113, 114, 115, 116, 117, 118, 119, 120, and 5 more)",
                "wrong player details: 1 (idx 7)",
                "another column differs: 2 (idx 8, 9; columns create_time, room_code)",
                "out_id present more than once: 1 (idx 10)",
                "out_id without a source row: 2 (idx NULL, 99)", "rows still pending: 0"}));
}

}  // namespace
}  // namespace grade_migrate
