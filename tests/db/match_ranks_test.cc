#include "db/copy/match_ranks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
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

struct JoinCase {
  const char* name;
  std::vector<int32_t> first;
  std::vector<int32_t> second;
  size_t at;  // the place in second of first's last row
  std::vector<int32_t> ranks;
};

class JoinRanksTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRanksTest, GoesOnWithTheMatchOfTheRowBothHalvesHold) {
  EXPECT_EQ(JoinRanks(GetParam().first, GetParam().second, GetParam().at), GetParam().ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Halves, JoinRanksTest,
    ::testing::Values(
        JoinCase{"a_match_across_the_join", {1, 2, 3}, {1, 2, 1, 2}, 0, {1, 2, 3, 4, 1, 2}},
        JoinCase{"a_match_ending_at_the_join", {1, 1}, {1, 1, 2}, 0, {1, 1, 1, 2}},
        JoinCase{"a_match_through_the_second", {1, 2}, {1, 2, 3}, 0, {1, 2, 3, 4}},
        // Rows copied before lie in the span: the second begins two rows
        // before the first ends, inside the match.
        JoinCase{
            "the_second_beginning_earlier", {1, 2, 3, 4}, {1, 2, 3, 4, 1}, 2, {1, 2, 3, 4, 5, 1}},
        JoinCase{"nothing_after_the_join", {1, 2}, {1}, 0, {1, 2}}),
    [](const ::testing::TestParamInfo<JoinCase>& param_info) { return param_info.param.name; });

constexpr KeyChange kRestart = KeyChange::kRestart;
constexpr KeyChange kSame = KeyChange::kSame;
constexpr KeyChange kUnknown = KeyChange::kUnknown;

struct FollowCase {
  const char* name;
  std::vector<KeyChange> keys;
  std::vector<int32_t> ranks;
  bool follow;
};

class RanksFollowKeysTest : public ::testing::TestWithParam<FollowCase> {};

TEST_P(RanksFollowKeysTest, AcceptsOnlyRanksGivenInIdxOrder) {
  EXPECT_EQ(RanksFollowKeys(GetParam().keys, GetParam().ranks), GetParam().follow);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, RanksFollowKeysTest,
    ::testing::Values(
        FollowCase{"two_matches", {kRestart, kSame, kSame, kUnknown, kSame}, {1, 2, 3, 1, 2}, true},
        FollowCase{"keys_equal_under_the_collation", {kRestart, kUnknown}, {1, 2}, true},
        FollowCase{"a_null_key", {kRestart, kRestart, kRestart}, {1, 1, 1}, true},
        FollowCase{"empty", {}, {}, true},
        // A batch ranked from its end: the ranks of a match count down.
        FollowCase{"ranked_backwards", {kRestart, kSame, kSame}, {3, 2, 1}, false},
        // Two matches ranked interleaved: each row followed another match's.
        FollowCase{"ranked_interleaved", {kRestart, kSame, kUnknown, kSame}, {1, 1, 1, 1}, false},
        FollowCase{"a_rank_skipped", {kRestart, kUnknown}, {1, 3}, false},
        FollowCase{"the_first_row_goes_on", {kRestart, kSame}, {2, 3}, false},
        FollowCase{"a_null_key_goes_on", {kRestart, kRestart}, {1, 2}, false},
        FollowCase{"a_rank_missing", {kRestart, kSame}, {1}, false}),
    [](const ::testing::TestParamInfo<FollowCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace grade_migrate
