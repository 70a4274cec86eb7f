// The grammar of the JSON reader: one pass, no recursion, storing only the
// path that a JsonSelection names.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/json/json_base_object.h"
#include "platform/json/json_lexer.h"
#include "platform/json/json_selection.h"

namespace grade_migrate {

class TJsonArray;
class TJsonDataValue;
class TJsonObject;

// Reads one document. Open arrays and objects are kept on an explicit stack
// of one byte per level, so the nesting depth is limited only by memory.
// Failures name the token required and the token found, with the column just
// after the found one; at the end of the text, the column just after it.
class JsonParser {
 public:
  // text and selection must outlive the parser.
  JsonParser(std::string_view text, const JsonSelection& selection) noexcept;

  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;

  // Reads the text as TJsonBaseObject::Parse describes; call once. After the
  // document's closing brace or bracket, reads exactly one more token and
  // ignores the rest. Throws EJsonParserException.
  std::unique_ptr<TJsonBaseObject> Parse();

 private:
  // A stored container; the stored ones are always the outermost levels.
  enum class Role : uint8_t { kRootObject, kRootArray, kMemberArray, kItemArray };
  struct StoredLevel {
    Role role;
    TJsonObject* object;  // kRootObject
    TJsonArray* array;    // the other roles
  };

  // The hot loop: the helpers below are inlined into it, so that tokens stay
  // in registers.
  void ReadContents();
  [[gnu::always_inline]] inline JsonToken ReadMember(const JsonToken& name);
  [[gnu::always_inline]] inline void ReadScalar(const JsonToken& token);
  [[gnu::always_inline]] inline void Open(const JsonToken& token);
  // Reads "," or closing tokens up to the next element; false once the
  // outermost level has closed.
  [[gnu::always_inline]] inline bool ReadAfterValue();
  // Closes the innermost level; false when it was the outermost.
  [[gnu::always_inline]] inline bool Close();

  // The innermost level is stored, so its new element may be stored too.
  bool AtStoredLevel() const noexcept { return open_.size() == stored_count_; }
  void SelectMember(const JsonToken& name);
  void StoreScalar(const JsonToken& token);
  void StoreContainer(bool is_object);
  // Adds value to the innermost stored level.
  void StoreValue(TJsonDataValue value);

  [[noreturn]] void FailExpected(const char* expected, const JsonToken& found) const;

  JsonLexer lexer_;
  const JsonSelection& selection_;
  std::vector<uint8_t> open_;  // one per open level: 1 for an object, 0 for an array
  std::array<StoredLevel, 3> stored_{};
  size_t stored_count_ = 0;
  bool member_selected_ = false;  // the current top-level member is the selected one
  bool member_found_ = false;     // the selected member has been stored
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_H_
