// The JSON reader through TJsonBaseObject::Parse: what it stores of a
// document, the kinds it gives, and the failures and positions it reports.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/exceptions.h"
#include "platform/json/json_array.h"
#include "platform/json/json_base_object.h"
#include "platform/json/json_data_type.h"
#include "platform/json/json_object.h"

namespace grade_migrate {
namespace {

using std::string_literals::operator""s;

// Names the member whose content is stored. Other members are still parsed, but looking one up
// gives kind jdtNone.
constexpr JsonSelection kSelection{"list"};

// Reads text that must be an object and returns its member "list".
class JsonReaderTest : public testing::Test {
 protected:
  // The reference points into document_, so the next call, which replaces that document, ends its
  // life. Finish with one list before reading another.
  const TJsonArray& ReadList(const std::string& text) {
    document_ = TJsonBaseObject::Parse(text, kSelection);
    const TJsonObject* object = AsJsonObject(document_.get());
    EXPECT_NE(object, nullptr);
    return object->GetValue("list").ArrayValue();
  }

  // Keeps the parsed tree alive for as long as a test uses references into it.
  std::unique_ptr<TJsonBaseObject> document_;
};

TEST_F(JsonReaderTest, GivesEachValueItsKind) {
  // A bare word such as word or True is read as a string; only lower-case true, false and null are
  // literals. null gets the kind of an object. The integers sit on either side of the limits where
  // the kind changes.
  const TJsonArray& list =
      ReadList(R"({"list":["s",word,True,1,-2147483648,2147483648,-9223372036854775807,)"
               R"(-9223372036854775808,9223372036854775808,18446744073709551616,1.0,1e2,)"
               R"(true,false,null,[],{}]})");
  const TJsonDataType kinds[] = {jdtString, jdtString, jdtString, jdtInt,   jdtInt,   jdtLong,
                                 jdtLong,   jdtFloat,  jdtULong,  jdtFloat, jdtFloat, jdtFloat,
                                 jdtBool,   jdtBool,   jdtObject, jdtArray, jdtObject};
  // Must hold before the loop, which would otherwise ask for elements that don't exist.
  ASSERT_EQ(list.Count(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(list.Types(static_cast<int64_t>(i)), kinds[i]) << "element " << i;
  }
}

TEST_F(JsonReaderTest, NamesKindsInFailureMessages) {
  const char* const names[] = {"null",  "String",   "Integer", "Long",  "ULong",
                               "Float", "DateTime", "Bool",    "Array", "Object"};
  // Uses the enumerators as indexes into names, so they have to stay consecutive from jdtNone at
  // 0, and the array must follow their order.
  for (int kind = jdtNone; kind <= jdtObject; ++kind) {
    EXPECT_STREQ(JsonDataTypeName(static_cast<TJsonDataType>(kind)), names[kind]);
  }
}

// Every item of the selected member that is an array is stored as one; what
// the items hold is kept by kind only.
TEST_F(JsonReaderTest, StoresTheItemsOfTheSelectedMember) {
  const TJsonArray& list = ReadList(R"({"list":[[1],[2,[3],{"a":4},"x"],{"b":[5]},[]]})");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0).ArrayValue().Items(0).Value(), "1");
  const TJsonArray& item = list.Items(1).ArrayValue();
  ASSERT_EQ(item.Count(), 4);
  EXPECT_EQ(item.Items(0).Value(), "2");
  EXPECT_EQ(item.Types(1), jdtArray);
  // [3] lies one level too deep to be stored: its kind is known, but asking for its content
  // throws.
  EXPECT_THROW(item.Items(1).ArrayValue(), std::logic_error);
  EXPECT_EQ(item.Types(2), jdtObject);
  EXPECT_EQ(item.Items(3).Value(), "x");
  EXPECT_EQ(list.Types(2), jdtObject);
  EXPECT_EQ(list.Items(3).ArrayValue().Count(), 0);
}

TEST_F(JsonReaderTest, TestsIndexBounds) {
  const TJsonArray& list = ReadList(R"({"list":[1,2]})");
  // One below the first index, one past the last, and one far outside.
  for (const int64_t index : {-1, 2, 1000}) {
    try {
      list.Types(index);
      ADD_FAILURE() << "no failure for " << index;
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.what(), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_THROW(list.Items(index), EStringListError);
  }
}

TEST_F(JsonReaderTest, FailsToCastKindsThatHoldNoText) {
  const TJsonArray& list = ReadList(R"({"list":[null,{},[],"s"]})");
  // The null element is reported as "Object" because that is the kind it is given.
  const char* const messages[] = {"Cannot cast Object into String",
                                  "Cannot cast Object into String",
                                  "Cannot cast Array into String"};
  for (int64_t i = 0; i < 3; ++i) {
    try {
      list.Items(i).Value();
      ADD_FAILURE() << "no failure for element " << i;
    } catch (const EJsonCastException& e) {
      EXPECT_STREQ(e.what(), messages[i]);
    }
  }
  try {
    list.Items(3).ArrayValue();
    ADD_FAILURE() << "no failure";
  } catch (const EJsonCastException& e) {
    EXPECT_STREQ(e.what(), "Cannot cast String into Array");
  }
}

TEST_F(JsonReaderTest, LooksUpTheFirstMemberByExactName) {
  // The names "List" and "list" differ only in case, and "list" comes twice. The lookup must give
  // the string "first", not the array that follows it.
  document_ = TJsonBaseObject::Parse(R"({"List":[1],"list":"first","list":[2]})", kSelection);
  const TJsonObject* object = AsJsonObject(document_.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetValue("list").Typ(), jdtString);
  EXPECT_EQ(object->GetValue("List").Typ(), jdtNone);  // not selected, so not stored
  try {
    // Looking up a missing name doesn't throw; it gives a value of kind jdtNone, and the cast to
    // an array is what fails.
    object->GetValue("missing").ArrayValue();
    ADD_FAILURE() << "no failure";
  } catch (const EJsonCastException& e) {
    EXPECT_STREQ(e.what(), "Cannot cast null into Array");
  }
}

TEST_F(JsonReaderTest, ReadsLiteralWordsAsMemberNames) {
  EXPECT_EQ(ReadList(R"({true:1,null:2,"list":[1]})").Count(), 1);
}

TEST(JsonReaderDocumentTest, GivesNoDocumentForBlankText) {
  // Characters up to the space count as blank, and a NUL ends the text: without that, "\0{" would
  // be an unfinished object. The s suffix keeps the NUL and what follows it in the string.
  for (const std::string& text : {""s, " \x01\x1f\t\r\n"s, "\0{"s, "  \0garbage"s}) {
    EXPECT_EQ(TJsonBaseObject::Parse(text, kSelection), nullptr) << text;
  }
}

TEST(JsonReaderDocumentTest, ReadsAnArrayDocument) {
  // The x after the closing bracket is ignored. In an array document the items are stored
  // directly, whatever member the selection names.
  const auto document = TJsonBaseObject::Parse(" \n[1,[2],{}] x", kSelection);
  const auto* array = dynamic_cast<const TJsonArray*>(document.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 3);
  EXPECT_EQ(array->Types(1), jdtArray);
  try {
    // The cast throws for a document that is an array rather than returning null.
    AsJsonObject(document.get());
    ADD_FAILURE() << "no failure";
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

TEST(JsonReaderDocumentTest, GivesTheFailurePosition) {
  try {
    // The "#" is the ninth byte, so its offset is 8 and its column 9. The two-byte letter counts
    // as two, and the line breaks neither raise the line number nor restart the column.
    TJsonBaseObject::Parse("{\"\xC3\xA9\"\n:\n#}", kSelection);
    ADD_FAILURE() << "no failure";
  } catch (const EJsonParserException& e) {
    EXPECT_STREQ(e.what(), "Expected value but found invalid symbol (1, 9)");
    EXPECT_EQ(e.line_num(), 1);
    EXPECT_EQ(e.column(), 9);
    EXPECT_EQ(e.position(), 8);
  }
}

// Depth costs one byte of heap per level and no stack.
TEST(JsonReaderDocumentTest, ReadsMillionLevelsDeep) {
  constexpr size_t kDepth = 1'000'000;
  // The 0 puts the deep array at index 1. Only its outermost level is stored, which is why its
  // count is 1 below.
  std::string text =
      R"({"list":[0,)" + std::string(kDepth, '[') + "{}" + std::string(kDepth, ']') + "]}";
  const auto document = TJsonBaseObject::Parse(text, kSelection);
  const TJsonObject* object = AsJsonObject(document.get());
  ASSERT_NE(object, nullptr);
  const TJsonArray& list = object->GetValue("list").ArrayValue();
  EXPECT_EQ(list.Items(1).ArrayValue().Count(), 1);

  // The text now ends inside an array, so "]" is the bracket that the message names.
  text.resize(text.size() - 3);  // one closing bracket missing
  try {
    TJsonBaseObject::Parse(text, kSelection);
    ADD_FAILURE() << "no failure";
  } catch (const EJsonParserException& e) {
    // The column counts from 1, so the end of the text lies one past its size.
    EXPECT_EQ(e.what(), "Unexpected end of file where \"]\" was expected (1, " +
                            std::to_string(text.size() + 1) + ")");
  }
}

}  // namespace
}  // namespace grade_migrate
