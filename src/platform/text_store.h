// The texts of a fetched result, kept in a few large blocks instead of an
// allocation each: a result of a thousand rows then costs a handful of
// allocations, and frees as cheaply on any thread.
#ifndef GRADE_MIGRATE_PLATFORM_TEXT_STORE_H_
#define GRADE_MIGRATE_PLATFORM_TEXT_STORE_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace grade_migrate {

// Owns the bytes of texts that never move once placed: a move of the store,
// or Absorb into another, leaves every text where it is. Used by one thread
// at a time.
class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) noexcept = default;
  TextStore& operator=(TextStore&&) noexcept = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Room for a text of size bytes, contiguous and valid while the store or
  // the one that absorbs it lives.
  char* Allocate(size_t size);
  // Shortens the text last allocated, of allocated bytes, to used bytes,
  // giving the rest back to the store.
  void ShrinkLast(size_t allocated, size_t used);
  // A copy of text, placed in the store.
  std::string_view Add(std::string_view text);
  // Takes other's texts over, leaving other empty.
  void Absorb(TextStore&& other);

  // The bytes of the texts placed.
  size_t bytes() const { return bytes_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the room left in the last block filled
  size_t left_ = 0;
  size_t bytes_ = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_TEXT_STORE_H_
