#include "platform/parameter_array.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace grade_migrate {
namespace {

// The text of set in a text column, cut to its length.
std::string TextOf(const ParameterArray::Column& column, size_t set) {
  return column.texts.substr(set * column.width, static_cast<size_t>(column.lengths[set]));
}

ParameterArray TextsOf(const std::vector<std::string>& texts) {
  ParameterArray array(texts.size());
  array.AddTexts([&](size_t set) { return std::string_view(texts[set]); });
  return array;
}

// Each text lies in a slot as wide as the column's longest, which the driver
// steps through; its length is its own, in bytes. A slot is never empty: the
// driver takes a column size of at least one.
TEST(ParameterArrayTest, LaysEachTextInASlotAsWideAsTheLongest) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    size_t width;
  } cases[] = {
      {"texts of several lengths", {"ab", "", "xyz"}, 3},
      {"a text of several bytes a letter", {"z", "\xe6\x9d\x8e\xe5\xa8\x9c"}, 6},
      {"only empty texts", {"", ""}, 1},
      {"one set", {"alone"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterArray array = TextsOf(c.texts);
    ASSERT_EQ(array.columns().size(), 1u);
    const ParameterArray::Column& column = array.columns()[0];
    EXPECT_TRUE(column.text);
    EXPECT_EQ(column.width, c.width);
    EXPECT_EQ(column.texts.size(), c.width * c.texts.size());
    for (size_t set = 0; set < c.texts.size(); ++set) EXPECT_EQ(TextOf(column, set), c.texts[set]);
  }
}

TEST(ParameterArrayTest, AddsTheMarkersInTheirOrder) {
  const std::vector<int32_t> numbers = {7, -1, 0};
  ParameterArray array(numbers.size());
  array.AddIntegers([&](size_t set) { return numbers[set]; });
  array.AddTexts([](size_t set) { return set == 1 ? std::string_view("b") : std::string_view(); });
  ASSERT_EQ(array.sets(), 3u);
  ASSERT_EQ(array.columns().size(), 2u);
  EXPECT_FALSE(array.columns()[0].text);
  EXPECT_EQ(array.columns()[0].integers, numbers);
  EXPECT_EQ(TextOf(array.columns()[1], 1), "b");
  EXPECT_EQ(array.columns()[1].lengths, (std::vector<int64_t>{0, 1, 0}));
}

}  // namespace
}  // namespace grade_migrate
