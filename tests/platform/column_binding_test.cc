#include "platform/column_binding.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace grade_migrate {
namespace {

// Columns from letters: i integer, f float, d date-time, t text.
std::vector<ResultColumn> Columns(const std::string& letters) {
  std::vector<ResultColumn> columns;
  for (char letter : letters) {
    switch (letter) {
      case 'i':
        columns.push_back({FieldKind::kInteger, SQL_INTEGER});
        break;
      case 'f':
        columns.push_back({FieldKind::kFloat, SQL_DOUBLE});
        break;
      case 'd':
        columns.push_back({FieldKind::kDateTime, SQL_TYPE_TIMESTAMP});
        break;
      default:
        columns.push_back({FieldKind::kText, SQL_VARCHAR});
        break;
    }
  }
  return columns;
}

// The columns to bind as letters: b bound, - read with SQLGetData.
std::string Shown(const std::vector<bool>& bind) {
  std::string shown;
  for (bool bound : bind) shown += bound ? 'b' : '-';
  return shown;
}

TEST(ColumnsToBindTest, BindsFixedSizeColumnsWhereTheDriverLetsTextsBeReadAfter) {
  struct Case {
    const char* columns;
    bool any_column;
    const char* bound;
  } cases[] = {
      // The source batch: idx, agent, player, game, room, owner, room type,
      // three date-times, game information, rank.
      {"itittitdddti", true, "b-b--b-bbb-b"},
      {"itittitdddti", false, "b-----------"},
      {"tii", true, "-bb"},
      {"tii", false, "---"},
      {"ifdt", false, "bbb-"},
      {"ifdtid", false, "bbb---"},
      {"tt", true, "--"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ColumnsToBind(Columns(c.columns), c.any_column)), c.bound)
        << c.columns << (c.any_column ? " with" : " without") << " SQL_GD_ANY_COLUMN";
  }
}

}  // namespace
}  // namespace grade_migrate
