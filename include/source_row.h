// One row of the source batch, read from player_grade.
#ifndef GRADE_MIGRATE_INCLUDE_SOURCE_ROW_H_
#define GRADE_MIGRATE_INCLUDE_SOURCE_ROW_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace grade_migrate {

// Lives while its row is copied. Texts are UTF-8; the three date-times are
// already in the date-time text form. plgr_playerid is selected by the batch
// query but never read: the player id comes from the game information.
// plgr_gameinfo1, which only the decoding reads, is a view of the fetched
// text, valid while the batch's result stays on the row.
struct SourceRow {
  int32_t idx = 0;
  std::string plgr_agentid;
  std::string plgr_gameid;
  std::string plgr_roomcode;
  int32_t plgr_ownerid = 0;
  std::string plgr_roomtype;
  std::string plgr_createtime;
  std::string plgr_makewartime;
  std::string plgr_overtime;
  std::string_view plgr_gameinfo1;
  int32_t rank = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_SOURCE_ROW_H_
