// Copies taken back out of ct_grade_core and copied again: a row's rank is its
// place among all of the agent's rows of its match, whether the rows before it
// are copied or pending, and wherever the passes of the run that copies it
// again begin and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/rank_repair_fixtures.h"

namespace grade_migrate::testing {
namespace {

using RankRepairTest = RankRepairFixture;

struct DeletionCase {
  const char* name;
  // The positions among the agent's rows whose copies are deleted.
  std::function<std::vector<size_t>(const Layout&)> rows;
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class RankRepairDeletionTest : public RankRepairTest,
                               public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(RankRepairDeletionTest, CopiesTheRowsAgainWithTheRanksOfTheirMatches) {
  const Layout layout = AddRowsAndCopy(db());
  if (HasFailure()) return;
  const std::vector<std::string> deleted = IdxAt(layout, GetParam().rows(layout));
  DeleteCopies(db(), deleted);
  ExpectCopied(ToolRun(db(), kAgent).Run(), deleted.size());
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(layout.idx.size()));
  ExpectVerified(db(), layout.idx.size());
}

INSTANTIATE_TEST_SUITE_P(
    RankRepair, RankRepairDeletionTest,
    ::testing::Values(
        DeletionCase{"OneRowFromTheMiddleOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 3,
                                          [](size_t n) { return std::vector<size_t>{n / 2 + 1}; });
                     }},
        DeletionCase{"AllButTheEndsOfEachMatchOfFiveOrMore",
                     [](const Layout& l) {
                       return InEachMatch(l, 5, [](size_t n) { return Span(2, n - 1); });
                     }},
        DeletionCase{"TheLastRowOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 2, [](size_t n) { return std::vector<size_t>{n}; });
                     }},
        DeletionCase{"TheFirstRowOfEachMatch",
                     [](const Layout& l) {
                       return InEachMatch(l, 1, [](size_t) { return std::vector<size_t>{1}; });
                     }},
        // The first copy's passes ended at or before the agent's 1000th and
        // 2000th rows.
        DeletionCase{"RowsAroundTheEndsOfTheFirstCopysPasses",
                     [](const Layout&) {
                       std::vector<size_t> rows = Span(990, 1010);
                       for (size_t r : Span(1990, 2010)) rows.push_back(r);
                       return rows;
                     }},
        // 2,501 rows from the short matches into the long one: the second
        // copy's passes end inside them.
        DeletionCase{"MoreThanTwoBatchesInARow", [](const Layout&) { return Span(1500, 4000); }},
        DeletionCase{"RowsOfTheLongMatchAroundItsThousandth",
                     [](const Layout& l) {
                       return InTheLongMatch(l, {2, 500, 999, 1000, 1001, 1002, 1500, 2000, 2001,
                                                 kLongMatch - 1, kLongMatch});
                     }},
        DeletionCase{"ABatchAndAHalfOfTheLongMatch",
                     [](const Layout& l) { return InTheLongMatch(l, Span(700, 2199)); }},
        DeletionCase{"EverySeventhRow",
                     [](const Layout& l) { return Span(3, l.idx.size() - 1, 7); }},
        DeletionCase{"EveryThirdRow",
                     [](const Layout& l) { return Span(1, l.idx.size() - 1, 3); }}),
    [](const ::testing::TestParamInfo<DeletionCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(RankRepairTest, RowsDeletedWhileARunGoesOnAreCopiedAgainWithTheirRanks) {
  const Layout layout = AddRows(db());
  ASSERT_GT(layout.idx.size(), 5800u);
  // The run sleeps in the write of a pass that begins past the agent's
  // 4800th row, so the rows before the 4000th are copied by then.
  SlowRow(db(), layout.idx[5800], 3);
  auto run = ToolRun(db(), kAgent).Start();
  ASSERT_TRUE(WaitUntil([&] { return !SessionsIn(db(), "User sleep").empty(); }, kRankWaitLimit));
  DeleteCopies(db(), IdxAt(layout, MiddleRowsBefore(layout, 4000, 30)));
  std::optional<ProcessResult> done = run->WaitFor(kRankWaitLimit);
  ASSERT_TRUE(done) << "the run hangs";
  EXPECT_EQ(done->exit_status, 0) << done->out;
  db().Query("drop trigger slow");

  ProcessResult rerun = ToolRun(db(), kAgent).Run();
  EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
  EXPECT_EQ(CountCopies(db(), kAgent), AllCopiedOnce(layout.idx.size()));
  ExpectVerified(db(), layout.idx.size());
}

}  // namespace
}  // namespace grade_migrate::testing
