#include "db/match_ranks.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace grade_migrate {
namespace {

// A batch of five rows at most, with the lookahead a sixth.
constexpr size_t kBatch = 5;

struct RowsCase {
  const char* name;
  std::vector<int32_t> ranks;
  size_t rows;
};

class RowsToCopyTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RowsToCopyTest, KeepsMatchesWhole) {
  EXPECT_EQ(RowsToCopy(GetParam().ranks, kBatch), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, RowsToCopyTest,
    ::testing::Values(RowsCase{"not_full", {1, 2, 1}, 3},
                      RowsCase{"exactly_full", {1, 2, 1, 2, 3}, 5},
                      RowsCase{"lookahead_starts_a_match", {1, 2, 1, 2, 3, 1}, 5},
                      RowsCase{"full_batch_ends_inside_a_match", {1, 2, 1, 2, 3, 4}, 2},
                      RowsCase{"last_row_alone_in_a_match_that_goes_on", {1, 2, 3, 4, 1, 2}, 4},
                      RowsCase{"match_fills_the_whole_batch", {1, 2, 3, 4, 5, 6}, 5},
                      RowsCase{"empty", {}, 0}),
    [](const ::testing::TestParamInfo<RowsCase>& param_info) { return param_info.param.name; });

struct ContinueCase {
  const char* name;
  std::vector<int32_t> ranks;
  int32_t given;
  std::vector<int32_t> continued;
};

class ContinueMatchTest : public ::testing::TestWithParam<ContinueCase> {};

TEST_P(ContinueMatchTest, RaisesTheFirstRunOnly) {
  std::vector<int32_t> ranks = GetParam().ranks;
  ContinueMatch(ranks, GetParam().given);
  EXPECT_EQ(ranks, GetParam().continued);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, ContinueMatchTest,
    ::testing::Values(
        ContinueCase{"batch_starting_inside_a_copied_match", {1, 2, 3, 1, 2}, 5, {6, 7, 8, 1, 2}},
        ContinueCase{"match_filling_the_whole_batch", {1, 2, 3}, 1000, {1001, 1002, 1003}},
        ContinueCase{"first_row_alone", {1, 1, 2}, 4, {5, 1, 2}},
        ContinueCase{"nothing_given", {1, 2}, 0, {1, 2}},
        ContinueCase{"a_rank_that_would_pass_the_range", {1, 2}, INT32_MAX - 1, {1, 2}},
        ContinueCase{"empty", {}, 3, {}}),
    [](const ::testing::TestParamInfo<ContinueCase>& param_info) { return param_info.param.name; });

struct RanksOfCase {
  const char* name;
  std::vector<int64_t> idx;
  std::vector<std::pair<int64_t, int32_t>> ranked;
  std::optional<std::vector<int32_t>> ranks;
};

class RanksOfTest : public ::testing::TestWithParam<RanksOfCase> {};

TEST_P(RanksOfTest, GivesEachRowItsRankOnlyWhenBothHoldTheSameRows) {
  EXPECT_EQ(RanksOf(GetParam().idx, GetParam().ranked), GetParam().ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, RanksOfTest,
    ::testing::Values(
        RanksOfCase{"in_order", {3, 5, 9}, {{3, 1}, {5, 2}, {9, 1}}, std::vector<int32_t>{1, 2, 1}},
        RanksOfCase{"ranked_out_of_order",
                    {3, 5, 9},
                    {{9, 1}, {3, 1}, {5, 2}},
                    std::vector<int32_t>{1, 2, 1}},
        RanksOfCase{"a_row_not_ranked", {3, 5, 9}, {{3, 1}, {9, 1}}, std::nullopt},
        RanksOfCase{"a_row_ranked_not_fetched", {3, 9}, {{3, 1}, {5, 2}, {9, 1}}, std::nullopt},
        RanksOfCase{"another_row_in_its_place", {3, 5, 9}, {{3, 1}, {6, 2}, {9, 1}}, std::nullopt},
        RanksOfCase{"empty", {}, {}, std::vector<int32_t>{}}),
    [](const ::testing::TestParamInfo<RanksOfCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace grade_migrate
