#include "platform/text_store.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace grade_migrate {
namespace {

// Blocks for the small texts; a text past a quarter of that gets a block of
// its own sized to it, so no block wastes more than a quarter.
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kOwnBlockFrom = kBlockBytes / 4;

}  // namespace

char* TextStore::Allocate(size_t size) {
  bytes_ += size;
  if (size >= kOwnBlockFrom) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return blocks_.back().get();
  }
  if (size > left_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  char* text = free_;
  free_ += size;
  left_ -= size;
  return text;
}

void TextStore::ShrinkLast(size_t allocated, size_t used) {
  bytes_ -= allocated - used;
  if (allocated >= kOwnBlockFrom) return;  // its own block: nothing to give back
  free_ -= allocated - used;
  left_ += allocated - used;
}

std::string_view TextStore::Add(std::string_view text) {
  if (text.empty()) return {};
  char* place = Allocate(text.size());
  std::memcpy(place, text.data(), text.size());
  return {place, text.size()};
}

void TextStore::Absorb(TextStore&& other) {
  bytes_ += std::exchange(other.bytes_, 0);
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  // The room left is taken from whichever store has more.
  if (other.left_ > left_) {
    free_ = other.free_;
    left_ = other.left_;
  }
  other = TextStore();
}

}  // namespace grade_migrate
