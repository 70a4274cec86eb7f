/*
 * Holds one fixed table of the columns that the copy names and answers questions about it by
 * walking it from the top. An entry carries the use of a column and what a judge of its type
 * needs: a source column for texts, a range for integers. The lookups go through CopyColumns, so
 * an edit to the table reaches them without further change.
 */
#include "db/check/copy_columns.h"

#include <array>
#include <cstdint>

namespace grade_migrate {
namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

// Fields are filled by position, so integer entries pass an empty source to reach low and high.
// The size must follow the number of entries: too many do not compile, while too few leave blank
// entries whose use reads as kReadInteger.
constexpr std::array<CopyColumn, 28> kCopyColumns = {{
    {"player_grade", "idx", ColumnUse::kReadInteger, "the row's idx"},
    {"player_grade", "plgr_agentid", ColumnUse::kReadText, "the agent"},
    {"player_grade", "plgr_playerid", ColumnUse::kSelected, "selected, its value unused"},
    {"player_grade", "plgr_gameid", ColumnUse::kReadText, "the game"},
    {"player_grade", "plgr_roomcode", ColumnUse::kReadText, "the room code"},
    {"player_grade", "plgr_ownerid", ColumnUse::kReadInteger, "the owner"},
    {"player_grade", "plgr_roomtype", ColumnUse::kReadText, "the room type"},
    {"player_grade", "plgr_createtime", ColumnUse::kReadDateTime, "the creation time"},
    {"player_grade", "plgr_makewartime", ColumnUse::kReadDateTime, "the makewar time"},
    {"player_grade", "plgr_overtime", ColumnUse::kReadDateTime, "the end time"},
    {"player_grade", "plgr_gameinfo1", ColumnUse::kReadText,
     "the game information, decoded for the player"},
    {"ct_grade_core", "id", ColumnUse::kSelected, "orders the copies of a row"},
    {"ct_grade_core", "agent_id", ColumnUse::kWriteText, "the agent", "plgr_agentid"},
    {"ct_grade_core", "game_id", ColumnUse::kWriteText, "the game", "plgr_gameid"},
    {"ct_grade_core", "player_id", ColumnUse::kWriteInteger, "the player's id", "", kInt32Min,
     kInt32Max},
    {"ct_grade_core", "nick_name", ColumnUse::kWriteText, "the player's nickname"},
    {"ct_grade_core", "player_core", ColumnUse::kWriteInteger, "the player's score", "", kInt32Min,
     kInt32Max},
    {"ct_grade_core", "room_code", ColumnUse::kWriteText, "the room code", "plgr_roomcode"},
    {"ct_grade_core", "room_type", ColumnUse::kWriteText, "the room type", "plgr_roomtype"},
    {"ct_grade_core", "room_card", ColumnUse::kWriteInteger, "0", "", 0, 0},
    {"ct_grade_core", "owner_id", ColumnUse::kWriteInteger, "the owner", "", kInt32Min, kInt32Max},
    {"ct_grade_core", "owner_card", ColumnUse::kWriteInteger, "0", "", 0, 0},
    {"ct_grade_core", "create_time", ColumnUse::kWriteDateTime, "the creation time"},
    {"ct_grade_core", "makewar_time", ColumnUse::kWriteDateTime, "the makewar time"},
    {"ct_grade_core", "over_time", ColumnUse::kWriteDateTime, "the end time"},
    {"ct_grade_core", "is_done", ColumnUse::kWriteInteger, "1 when the player was found, else 0",
     "", 0, 1},
    {"ct_grade_core", "out_id", ColumnUse::kWriteInteger, "the source row's idx", "", 1, kInt32Max},
    {"ct_grade_core", "out_sub_id", ColumnUse::kWriteInteger, "the row's rank in its match", "", 1,
     kInt32Max},
}};

}  // namespace

// The span stays valid for the whole program, as the array is static and its views point at
// literals.
std::span<const CopyColumn> CopyColumns() { return kCopyColumns; }

// A new use that writes must be added here, or its columns count as read and skip the check for
// generated columns.
bool Writes(const CopyColumn& column) {
  return column.use == ColumnUse::kWriteText || column.use == ColumnUse::kWriteInteger ||
         column.use == ColumnUse::kWriteDateTime;
}

// Compares case too: "ID" is not found where the table has "id".
bool Uses(std::string_view table, std::string_view column) {
  for (const CopyColumn& used : CopyColumns()) {
    if (used.table == table && used.name == column) return true;
  }
  return false;
}

std::vector<std::string_view> CopyColumnNames(std::string_view table, bool written) {
  std::vector<std::string_view> names;
  for (const CopyColumn& column : CopyColumns()) {
    // A selected column counts as read. For ct_grade_core, false gives just id and true the other
    // 16; player_grade has none written, so true gives an empty list, as an unknown table does
    // either way.
    if (column.table == table && Writes(column) == written) names.push_back(column.name);
  }
  return names;
}

}  // namespace grade_migrate
