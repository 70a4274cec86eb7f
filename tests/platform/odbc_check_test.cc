/*
 * Checks the text ProviderMessage makes of a description and a native error: trailing blanks,
 * stops and controls go, inner stops stay, and if nothing is left the number appears as eight hex
 * digits, 0x1F as 0000001F.
 */
#include "platform/odbc_check.h"

#include <gtest/gtest.h>

namespace grade_migrate {
namespace {

TEST(ProviderMessageTest, DropsTrailingBlanksStopsAndControls) {
  struct Case {
    const char* description;
    long native_error;
    const char* expected;
  } cases[] = {
      {"[ma-3.1.15]Table 'x' doesn't exist", 1146, "[ma-3.1.15]Table 'x' doesn't exist"},
      {"Refused.\r\n", 1, "Refused"},
      {"Refused. . \t", 1, "Refused"},
      {"a.b", 1, "a.b"},
      {"", 0x1F, "OLE error 0000001F"},
      {" .\n", 0xABCDEF12, "OLE error ABCDEF12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProviderMessage(c.description, c.native_error), c.expected) << c.description;
  }
}

}  // namespace
}  // namespace grade_migrate
