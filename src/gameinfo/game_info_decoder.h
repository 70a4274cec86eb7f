// Finds the player that a rank designates in a match's game information.
#ifndef GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_
#define GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_

#include <cstdint>
#include <string_view>

#include "player_entry.h"

namespace grade_migrate {

// Reads game_info (UTF-8 JSON; empty for SQL NULL) and fills entry, which the
// caller has reset to its defaults, with the player item at position rank
// (from 1) of the top-level member "playerlist". Leaves entry at its defaults
// when the document holds no such player. Throws EJsonParserException,
// EJsonCastException, EStringListError or EInvalidCast for malformed input;
// entry is then partly filled and must not be used. Keeps nothing.
void DecodeGameInfo(std::string_view game_info, int32_t rank, PlayerEntry& entry);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_
