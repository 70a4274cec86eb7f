// The values of one ct_grade_core row, in the order of the insert's columns.
#ifndef GRADE_MIGRATE_INCLUDE_GRADE_RECORD_H_
#define GRADE_MIGRATE_INCLUDE_GRADE_RECORD_H_

#include <cstdint>
#include <string>

namespace grade_migrate {

// Lives while its row is copied. No value is ever NULL: an empty text is
// written as an empty text. owner_card is the constant 0 of the insert text.
struct GradeRecord {
  std::string agent_id;
  std::string game_id;
  int32_t player_id = 0;
  std::string nick_name;
  int32_t player_core = 0;
  std::string room_code;
  std::string room_type;
  int32_t room_card = 0;
  int32_t owner_id = 0;
  std::string create_time;
  std::string makewar_time;
  std::string over_time;
  int32_t is_done = 0;
  int32_t out_id = 0;
  int32_t out_sub_id = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_GRADE_RECORD_H_
