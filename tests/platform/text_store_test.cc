#include "platform/text_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace grade_migrate {
namespace {

// Texts of every size, small ones sharing blocks and large ones in blocks of
// their own, stay where they were placed and keep their bytes through moves
// of their store, absorbing into another and the other's own texts after.
TEST(TextStoreTest, TextsStayInPlaceThroughMovesAndAbsorbing) {
  const std::vector<size_t> sizes = {1, 15, 16, 1000, 65535, 65536, 200000, 262144, 3, 300000};
  TextStore first;
  TextStore second;
  std::vector<std::pair<std::string_view, std::string>> placed;
  size_t bytes = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string text(sizes[i], static_cast<char>('a' + i));
    TextStore& store = i % 2 ? second : first;
    placed.emplace_back(store.Add(text), std::move(text));
    bytes += sizes[i];
  }
  TextStore moved = std::move(first);
  moved.Absorb(std::move(second));
  EXPECT_EQ(second.bytes(), 0u);
  for (size_t size : {10, 70000}) {
    std::string text(size, 'z');
    placed.emplace_back(moved.Add(text), std::move(text));
    bytes += size;
  }
  TextStore last = std::move(moved);
  EXPECT_EQ(last.bytes(), bytes);
  for (const auto& [view, text] : placed) EXPECT_EQ(view, text);
}

// The room a text was not given back serves the next text, which follows it
// directly; the bytes count what the texts hold.
TEST(TextStoreTest, ShrinkingGivesTheRestBack) {
  TextStore store;
  char* place = store.Allocate(1000);
  store.ShrinkLast(1000, 10);
  EXPECT_EQ(store.bytes(), 10u);
  EXPECT_EQ(store.Add("next").data(), place + 10);
  EXPECT_EQ(store.bytes(), 14u);
}

}  // namespace
}  // namespace grade_migrate
