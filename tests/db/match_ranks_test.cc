#include "db/copy/match_ranks.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace grade_migrate {
namespace {

// A batch of five rows at most, with the lookahead a sixth.
constexpr size_t kBatch = 5;

// The links of rows ranked from the batch's row before each, as a batch
// without gaps has them: a rank above 1 goes on from the row before.
std::vector<RowLink> Continuing(const std::vector<int32_t>& ranks) {
  std::vector<RowLink> links;
  for (int32_t rank : ranks) links.push_back({rank > 1, std::nullopt});
  return links;
}

struct RowsCase {
  const char* name;
  std::vector<int32_t> ranks;
  size_t rows;
};

class RowsToCopyTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RowsToCopyTest, KeepsMatchesWhole) {
  EXPECT_EQ(RowsToCopy(Continuing(GetParam().ranks), kBatch), GetParam().rows);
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

// A batch that goes on from a match copied before fills the whole batch with
// it: nothing is left for lack of a start inside the batch.
TEST(RowsToCopyTest, AMatchGoingOnFromBeforeTheBatchFillsIt) {
  std::vector<RowLink> links(6, RowLink{true, std::nullopt});
  links[0] = RowLink{false, 700};
  EXPECT_EQ(RowsToCopy(links, kBatch), 5u);
}

constexpr RowLink kNew{false, std::nullopt};
constexpr RowLink kOn{true, std::nullopt};
RowLink After(int32_t rank) { return RowLink{false, rank}; }

// The ranks of the agent's rows as a whole, for a batch of the pending ones:
// copied rows lie before a row where it goes on from a rank given.
struct RankCase {
  const char* name;
  std::vector<RowLink> links;
  std::vector<int32_t> ranks;
};

class MatchRanksTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(MatchRanksTest, CountsEveryRowOfTheMatchCopiedOrNot) {
  EXPECT_EQ(MatchRanks(GetParam().links), GetParam().ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, MatchRanksTest,
    ::testing::Values(
        RankCase{"no_gaps", {kNew, kOn, kOn, kNew, kOn}, {1, 2, 3, 1, 2}},
        // Match A of five rows whose second row is copied: its third goes on
        // from the copied row's rank.
        RankCase{"a_gap_in_the_middle", {kNew, After(2), kOn, kOn}, {1, 3, 4, 5}},
        // The first row of the match is copied, the rest pending.
        RankCase{"a_gap_at_the_start", {After(1), kOn, kOn}, {2, 3, 4}},
        // The match's last row alone is pending.
        RankCase{"a_gap_before_the_end", {kNew, kOn, After(6)}, {1, 2, 7}},
        // Copied rows end one match; the row after them begins another.
        RankCase{"a_gap_between_matches", {kNew, kOn, kNew, kOn}, {1, 2, 1, 2}},
        // A pass that begins inside a match whose rows the last pass wrote.
        RankCase{"across_a_pass_boundary", {After(998), kOn, kNew}, {999, 1000, 1}},
        // A match longer than a batch, with rows copied in it.
        RankCase{"a_long_match_with_gaps",
                 {After(1500), kOn, After(1503), kOn, After(1507)},
                 {1501, 1502, 1504, 1505, 1508}},
        // After a NULL in a key the row starts again, whatever lay before.
        RankCase{"a_null_key_after_a_gap", {kNew, kOn, kNew, kNew}, {1, 2, 1, 1}},
        // A link that goes on from nothing: the first row of a batch.
        RankCase{"the_first_row_going_on", {kOn, kOn}, {1, 2}},
        RankCase{"a_rank_that_would_pass_the_range", {After(INT32_MAX), kOn}, {1, 2}},
        RankCase{"a_rank_given_that_is_no_rank", {After(0), kOn}, {1, 2}},
        RankCase{"empty", {}, {}}),
    [](const ::testing::TestParamInfo<RankCase>& param_info) { return param_info.param.name; });

// --verify ranks each row from the one before it by the same rule.
TEST(RankAfterTest, GoesOnWithinAMatchAndStartsAgainOtherwise) {
  EXPECT_EQ(RankAfter(std::nullopt), 1);
  EXPECT_EQ(RankAfter(1), 2);
  EXPECT_EQ(RankAfter(41), 42);
  EXPECT_EQ(RankAfter(INT32_MAX), 1);
}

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
