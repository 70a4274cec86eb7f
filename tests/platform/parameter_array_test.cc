#include "platform/parameter_array.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace grade_migrate {
namespace {

// The text of set in a text column, cut to its length.
std::string TextOf(const ParameterArray::Column& column, size_t set) {
  return column.texts.substr(set * column.width, static_cast<size_t>(column.lengths[set]));
}

// Each text lies in a slot as wide as the column's longest, which the driver
// steps through; its length is its own, in bytes.
TEST(ParameterArrayTest, LaysOutEachMarkerAsAColumn) {
  const ParameterArray array({std::string("ab"), 7, std::string(""), std::string(""), -1,
                              std::string("\xe6\x9d\x8e\xe5\xa8\x9c"), std::string("xyz"), 0,
                              std::string("z")},
                             3);
  ASSERT_EQ(array.sets(), 3u);
  ASSERT_EQ(array.columns().size(), 3u);
  const ParameterArray::Column& names = array.columns()[0];
  EXPECT_TRUE(names.text);
  EXPECT_EQ(names.width, 3u);
  EXPECT_EQ(TextOf(names, 0), "ab");
  EXPECT_EQ(TextOf(names, 1), "");
  EXPECT_EQ(TextOf(names, 2), "xyz");
  const ParameterArray::Column& numbers = array.columns()[1];
  EXPECT_FALSE(numbers.text);
  EXPECT_EQ(numbers.integers, (std::vector<int32_t>{7, -1, 0}));
  const ParameterArray::Column& words = array.columns()[2];
  EXPECT_EQ(words.width, 6u);
  EXPECT_EQ(TextOf(words, 1), "\xe6\x9d\x8e\xe5\xa8\x9c");
  EXPECT_EQ(TextOf(words, 2), "z");
}

// A slot is never empty: the driver takes a column size of at least one.
TEST(ParameterArrayTest, AColumnOfEmptyTextsIsOneWide) {
  const ParameterArray array({std::string(""), std::string("")}, 2);
  EXPECT_EQ(array.columns()[0].width, 1u);
  EXPECT_EQ(array.columns()[0].lengths, (std::vector<int64_t>{0, 0}));
}

TEST(ParameterArrayTest, RefusesValuesThatDoNotSplitIntoTheSets) {
  EXPECT_THROW(ParameterArray({std::string("a"), 1, std::string("b")}, 2), std::logic_error);
  EXPECT_EQ(ParameterArray({}, 0).columns().size(), 0u);
}

}  // namespace
}  // namespace grade_migrate
