// The reader against the public JSONTestSuite parsing cases (tests/data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/exceptions.h"
#include "platform/json/json_base_object.h"

namespace grade_migrate {
namespace {

// The same name as the member that the y_ test wraps around each document, so that the selected
// value is the case itself.
constexpr JsonSelection kSelection{"v"};

// The n_ cases that the reader accepts, each by its own rules.
const std::map<std::string, std::string>& AcceptedRejects() {
  // Built on the first call and never deleted, so the reference handed out stays valid to the end
  // of the process and no destructor runs at exit.
  static const auto* const accepted = new std::map<std::string, std::string>{
      {"n_array_comma_after_close.json", "one token after the closing bracket is read and ignored"},
      {"n_array_extra_close.json", "one token after the closing bracket is read and ignored"},
      {"n_incomplete_false.json", "the bare word fals is a string"},
      {"n_incomplete_null.json", "the bare word nul is a string"},
      {"n_incomplete_true.json", "the bare word tru is a string"},
      {"n_number_Inf.json", "the bare word Inf is a string"},
      {"n_number_NaN.json", "the bare word NaN is a string"},
      {"n_number_infinity.json", "the bare word Infinity is a string"},
      {"n_object_bad_value.json", "the bare word truth is a string"},
      {"n_object_repeated_null_null.json", "the literal word null is taken as a member name"},
      {"n_object_trailing_comment.json", "the text after the closing brace is ignored"},
      {"n_object_trailing_comment_open.json", "the text after the closing brace is ignored"},
      {"n_object_trailing_comment_slash_open.json", "the text after the closing brace is ignored"},
      {"n_object_trailing_comment_slash_open_incomplete.json",
       "the text after the closing brace is ignored"},
      {"n_object_unquoted_key.json", "a bare word is a member name"},
      {"n_object_with_trailing_garbage.json",
       "one token after the closing brace is read and ignored"},
      {"n_single_space.json", "blank text gives no document"},
      {"n_string_escape_x.json", "a backslash before x stands for x"},
      {"n_string_escaped_ctrl_char_tab.json", "a backslash before a tab stands for the tab"},
      {"n_string_escaped_emoji.json", "a backslash before any character stands for it"},
      {"n_string_incomplete_surrogate_escape_invalid.json",
       "lone surrogates become U+FFFD and \\x stands for x"},
      {"n_string_invalid_backslash_esc.json", "a backslash before a stands for a"},
      {"n_string_invalid_utf8_after_escape.json", "a backslash before a byte stands for that byte"},
      {"n_string_unescaped_tab.json",
       "control characters other than line breaks are taken as they are"},
      {"n_structure_array_trailing_garbage.json",
       "one token after the closing bracket is read and ignored"},
      {"n_structure_array_with_extra_array_close.json",
       "one token after the closing bracket is read and ignored"},
      {"n_structure_capitalized_True.json", "only lower-case true is a literal: True is a string"},
      {"n_structure_double_array.json", "one token after the closing bracket is read and ignored"},
      {"n_structure_no_data.json", "empty text gives no document"},
      {"n_structure_object_followed_by_closing_object.json",
       "one token after the closing brace is read and ignored"},
      {"n_structure_object_with_trailing_garbage.json",
       "one token after the closing brace is read and ignored"},
      {"n_structure_trailing_#.json", "the text after the closing brace is ignored"},
      {"n_structure_whitespace_formfeed.json", "every character from U+0001 to U+0020 is blank"},
  };
  return *accepted;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk: some cases turn on control characters or
  // invalid UTF-8, which a text mode could alter.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // For an empty file this insertion sets failbit on content, but str() still returns "", which is
  // what n_structure_no_data.json needs.
  content << file.rdbuf();
  return content.str();
}

// The cases whose file name begins with prefix, by file name.
std::map<std::string, std::string> Cases(const std::string& prefix) {
  // Directory order is unspecified; the map sorts by file name, so the cases run and fail in the
  // same order everywhere.
  std::map<std::string, std::string> cases;
  for (const auto& entry : std::filesystem::directory_iterator(GM_JSON_TEST_SUITE_DIR)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start of the name, so this is a plain prefix
    // test: "n_" takes n_single_space.json and leaves y_ and i_ files out.
    if (name.rfind(prefix, 0) == 0) cases.emplace(name, ReadFile(entry.path()));
  }
  return cases;
}

TEST(JsonTestSuiteTest, ReadsEveryAcceptedDocumentAsAMemberValue) {
  const auto cases = Cases("y_");
  // Without the count, a directory with files lacking would let the loop pass with little or
  // nothing checked. The number has to change together with the data.
  ASSERT_EQ(cases.size(), 95u);
  for (const auto& [name, text] : cases) {
    // The wrapper puts each document in the place of a member value, so a bare scalar is read
    // there too: a file holding 42 becomes {"v": 42}.
    EXPECT_NO_THROW(TJsonBaseObject::Parse("{\"v\": " + text + "}", kSelection)) << name;
  }
}

// Read as they stand, as a row's game information would be.
TEST(JsonTestSuiteTest, RejectsMalformedDocumentsByItsOwnRules) {
  // These texts are not wrapped as the y_ ones are: inside an outer object, whatever follows a
  // closing bracket would no longer be trailing text, and the entries that rest on it being
  // ignored would not apply.
  const auto cases = Cases("n_");
  ASSERT_EQ(cases.size(), 188u);
  for (const auto& [name, text] : cases) {
    const auto accepted = AcceptedRejects().find(name);
    // The list works both ways. A listed case must be read and any other must throw
    // EJsonParserException, so a reader that becomes stricter or laxer on a single file fails
    // here, and the list must follow the change.
    if (accepted != AcceptedRejects().end()) {
      EXPECT_NO_THROW(TJsonBaseObject::Parse(text, kSelection)) << name << ": " << accepted->second;
    } else {
      EXPECT_THROW(TJsonBaseObject::Parse(text, kSelection), EJsonParserException) << name;
    }
  }
  // The loop above looks up only names found on disk, so a misspelt or outdated entry would go
  // unnoticed there. This pass catches it.
  for (const auto& [name, reason] : AcceptedRejects()) {
    EXPECT_EQ(cases.count(name), 1u) << "no such case: " << name;
  }
}

// Where the standard leaves the verdict open, the reader reads or fails
// with EJsonParserException, and nothing worse.
TEST(JsonTestSuiteTest, ReadsOrRejectsUndecidedDocuments) {
  for (const auto& [name, text] : Cases("i_")) {
    SCOPED_TRACE(name);
    // Only EJsonParserException is swallowed. Another exception type leaves the loop and fails the
    // test, and a crash ends the run.
    try {
      TJsonBaseObject::Parse(text, kSelection);
    } catch (const EJsonParserException&) {
    }
  }
}

}  // namespace
}  // namespace grade_migrate
