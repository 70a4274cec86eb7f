/*
 * Checks a whole JSON text in one loop while building only the selected part of it. Parse opens
 * the root container, then ReadContents pulls tokens from the lexer and tracks two depths: open_
 * has a byte for each nesting level, and stored_ the outermost levels that have a container to
 * fill. An element can be stored only while the two depths are equal; deeper down it is checked
 * and dropped. In a root object SelectMember must run before the member's value is read, because
 * the storing methods depend on the flag it sets.
 */
#include "platform/json/json_parser.h"

#include <string>
#include <utility>

#include "platform/json/json_array.h"
#include "platform/json/json_data_value.h"
#include "platform/json/json_number.h"
#include "platform/json/json_object.h"
#include "platform/json/json_parser_failure.h"
#include "platform/json/json_string.h"

namespace grade_migrate {
namespace {

// True, false and null have token kinds of their own, yet count as bare words where a member name
// is read.
bool IsWord(JsonTokenKind kind) {
  return kind == JsonTokenKind::kWord || kind == JsonTokenKind::kTrue ||
         kind == JsonTokenKind::kFalse || kind == JsonTokenKind::kNull;
}

bool IsScalar(JsonTokenKind kind) {
  return kind == JsonTokenKind::kString || kind == JsonTokenKind::kNumber || IsWord(kind);
}

std::string_view TokenText(const JsonToken& token) {
  return std::string_view(token.begin, static_cast<size_t>(token.end - token.begin));
}

// The characters between a string token's quotation marks.
std::string_view StringContents(const JsonToken& token) {
  return std::string_view(token.begin + 1, static_cast<size_t>(token.end - token.begin - 2));
}

// The text of a string token or bare word; decodes only when it holds escapes.
std::string WordOrStringText(const JsonToken& token) {
  if (token.kind != JsonTokenKind::kString) return std::string(TokenText(token));
  if (token.has_escape) return DecodeJsonString(StringContents(token));
  return std::string(StringContents(token));
}

// A number keeps its source text beside its kind, so nothing is rounded here. Null becomes a
// jdtObject with empty text, and a bare word is stored as a string.
TJsonDataValue ScalarValue(const JsonToken& token) {
  switch (token.kind) {
    case JsonTokenKind::kNumber:
      return TJsonDataValue(JsonNumberType(TokenText(token), token.is_integer),
                            std::string(TokenText(token)));
    case JsonTokenKind::kTrue:
    case JsonTokenKind::kFalse:
      return TJsonDataValue(jdtBool, std::string(TokenText(token)));
    case JsonTokenKind::kNull:
      return TJsonDataValue(jdtObject, std::string());
    default:
      return TJsonDataValue(jdtString, WordOrStringText(token));
  }
}

}  // namespace

JsonParser::JsonParser(std::string_view text, const JsonSelection& selection) noexcept
    : lexer_(text), selection_(selection) {}

std::unique_ptr<TJsonBaseObject> JsonParser::Parse() {
  const JsonToken first = lexer_.Next();
  if (first.kind == JsonTokenKind::kEnd) return nullptr;
  std::unique_ptr<TJsonBaseObject> document;
  if (first.kind == JsonTokenKind::kLeftBracket) {
    auto array = std::make_unique<TJsonArray>();
    // The raw pointer stays good after the move below, which passes on ownership but leaves the
    // array where it is.
    stored_[0] = {Role::kRootArray, nullptr, array.get()};
    document = std::move(array);
  } else {
    if (first.kind != JsonTokenKind::kLeftBrace) FailExpected("\"{\"", first);
    auto object = std::make_unique<TJsonObject>();
    stored_[0] = {Role::kRootObject, object.get(), nullptr};
    document = std::move(object);
  }
  stored_count_ = 1;
  // Both depths are now 1, so the root's own elements pass AtStoredLevel.
  open_.push_back(first.kind == JsonTokenKind::kLeftBrace);
  ReadContents();
  lexer_.Next();  // only a string here can fail; what it is does not matter
  return document;
}

inline JsonToken JsonParser::ReadMember(const JsonToken& name) {
  if (name.kind != JsonTokenKind::kString && !IsWord(name.kind)) FailExpected("value", name);
  if (AtStoredLevel()) SelectMember(name);
  // Next runs here only on failure, to get a token that the message can name.
  if (lexer_.Peek() != ':') FailExpected("\":\"", lexer_.Next());
  lexer_.Take();
  return lexer_.Next();
}

inline void JsonParser::ReadScalar(const JsonToken& token) {
  if (!IsScalar(token.kind)) FailExpected("value", token);
  if (AtStoredLevel()) StoreScalar(token);
}

inline void JsonParser::Open(const JsonToken& token) {
  const bool is_object = token.kind == JsonTokenKind::kLeftBrace;
  // Must come before the push. StoreContainer raises stored_count_ only for an array that will be
  // filled, so after the push the depths are equal again, or differ until this container closes.
  if (AtStoredLevel()) StoreContainer(is_object);
  open_.push_back(is_object);
}

inline bool JsonParser::ReadAfterValue() {
  for (;;) {
    const char next = lexer_.Peek();
    if (next == ',') {
      lexer_.Take();
      return true;
    }
    const bool in_object = open_.back();
    if (next != (in_object ? '}' : ']')) {
      FailExpected(in_object ? "\"}\"" : "\"]\"", lexer_.Next());
    }
    lexer_.Take();
    if (!Close()) return false;
  }
}

inline bool JsonParser::Close() {
  // Compared while the level is still open. With three open levels and two stored, an unstored
  // level closes and stored_count_ stays 2.
  if (AtStoredLevel()) --stored_count_;
  open_.pop_back();
  return !open_.empty();
}

void JsonParser::ReadContents() {
  bool first = true;  // at the first element of the innermost level
  for (;;) {
    JsonToken token = lexer_.Next();
    const bool in_object = open_.back();
    const JsonTokenKind closer =
        in_object ? JsonTokenKind::kRightBrace : JsonTokenKind::kRightBracket;
    // Only an empty container closes here. In "[1,]" first is false after the comma, so the
    // bracket reaches ReadScalar and fails as a missing value.
    if (first && token.kind == closer) {
      if (!Close()) return;
    } else {
      // After "[" or "{" the text may close; after a comma only a value or a
      // member name may follow, and the message names a value.
      if (token.kind == JsonTokenKind::kEnd) {
        FailExpected(first ? JsonTokenName(closer) : "value", token);
      }
      if (in_object) token = ReadMember(token);
      if (token.kind == JsonTokenKind::kLeftBrace || token.kind == JsonTokenKind::kLeftBracket) {
        Open(token);
        first = true;
        // The container is not a finished value yet, so ReadAfterValue must wait until something
        // inside it has been read or it closes empty.
        continue;
      }
      ReadScalar(token);
    }
    if (!ReadAfterValue()) return;
    first = false;
  }
}

// Reached only for members of the root object, since the deeper stored levels are all arrays. Once
// a member is found the flag stays false, so {"a":1,"a":2} with "a" selected keeps 1.
void JsonParser::SelectMember(const JsonToken& name) {
  if (member_found_) return;
  if (name.kind == JsonTokenKind::kString && !name.has_escape) {
    // Compares in place, without making a string for each top-level name.
    member_selected_ = StringContents(name) == selection_.member_name;
  } else {
    member_selected_ = WordOrStringText(name) == selection_.member_name;
  }
}

void JsonParser::StoreScalar(const JsonToken& token) {
  if (stored_[stored_count_ - 1].role == Role::kRootObject && !member_selected_) return;
  StoreValue(ScalarValue(token));
}

// Decides how much of a nested container is kept. With "m" selected, {"m":[[1,[2]],{}]} gives a
// member array holding an item array; that one holds 1 in full and [2] as a bare jdtArray, while
// {} is a bare jdtObject. An item array opens no further stored level, so the three slots of
// stored_ are enough.
void JsonParser::StoreContainer(bool is_object) {
  const StoredLevel& level = stored_[stored_count_ - 1];
  if (level.role == Role::kRootObject && !member_selected_) return;
  const bool stored_as_array =
      !is_object && (level.role == Role::kRootObject || level.role == Role::kMemberArray);
  if (!stored_as_array) {
    StoreValue(TJsonDataValue(is_object ? jdtObject : jdtArray, std::string()));
    return;
  }
  auto array = std::make_unique<TJsonArray>();
  // Taken before the move below leaves array empty.
  TJsonArray* const stored = array.get();
  StoreValue(TJsonDataValue(std::move(array)));
  const Role role = level.role == Role::kRootObject ? Role::kMemberArray : Role::kItemArray;
  stored_[stored_count_++] = {role, nullptr, stored};
}

void JsonParser::StoreValue(TJsonDataValue value) {
  StoredLevel& level = stored_[stored_count_ - 1];
  if (level.role == Role::kRootObject) {
    level.object->members_.emplace_back(std::string(selection_.member_name), std::move(value));
    // Clearing the flag here keeps later members from being stored.
    member_selected_ = false;
    member_found_ = true;
  } else {
    level.array->items_.push_back(std::move(value));
  }
}

void JsonParser::FailExpected(const char* expected, const JsonToken& found) const {
  if (found.kind == JsonTokenKind::kEnd) {
    ThrowJsonParserException(
        lexer_.text(), found.begin,
        std::string("Unexpected end of file where ") + expected + " was expected");
  }
  ThrowJsonParserException(
      lexer_.text(), found.end,
      std::string("Expected ") + expected + " but found " + JsonTokenName(found.kind));
}

}  // namespace grade_migrate
