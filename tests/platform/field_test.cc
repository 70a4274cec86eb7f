#include "platform/field.h"

#include <gtest/gtest.h>

#include <string>

namespace grade_migrate {
namespace {

// AsStringView gives what AsString gives, for each kind of value.
TEST(FieldTest, ViewsTheTextThatAsStringReads) {
  struct Case {
    FieldKind kind;
    FieldValue value;
    const char* text;
  };
  const Case cases[] = {
      {FieldKind::kText, TextRef{"{\"playerlist\":[]}"}, "{\"playerlist\":[]}"},
      {FieldKind::kText, FieldValue(), ""},
      {FieldKind::kInteger, int64_t{-42}, "-42"},
      {FieldKind::kFloat, 2.5, "2.5"},
      {FieldKind::kDateTime, Timestamp{{2024, 5, 6, 7, 8, 9}, 0}, "2024-05-06 07:08:09"},
  };
  for (const Case& c : cases) {
    TField field("plgr_gameinfo1", c.kind);
    field.Attach(&c.value);
    EXPECT_EQ(field.AsStringView(), c.text);
    EXPECT_EQ(field.AsString(), c.text);
  }
}

// A text is viewed where the row holds it, not copied.
TEST(FieldTest, ViewsATextInItsRow) {
  const std::string text(1000, 'x');
  const FieldValue value = TextRef{text};
  TField field("plgr_gameinfo1", FieldKind::kText);
  field.Attach(&value);
  EXPECT_EQ(field.AsStringView().data(), text.data());
}

}  // namespace
}  // namespace grade_migrate
