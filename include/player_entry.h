// A player's details decoded from a match's game information.
#ifndef GRADE_MIGRATE_INCLUDE_PLAYER_ENTRY_H_
#define GRADE_MIGRATE_INCLUDE_PLAYER_ENTRY_H_

#include <cstdint>
#include <string>

namespace grade_migrate {

// One per source row, reset to these defaults before the row is decoded.
// found is written to ct_grade_core.is_done as 1 or 0.
struct PlayerEntry {
  std::string nick_name;  // UTF-8
  int32_t player_core = 0;
  int32_t player_id = 0;
  bool found = false;

  bool operator==(const PlayerEntry&) const = default;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_PLAYER_ENTRY_H_
