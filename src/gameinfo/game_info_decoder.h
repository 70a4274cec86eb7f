// Finds the player that a rank designates in a match's game information.
#ifndef GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_
#define GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/json_base_object.h"
#include "player_entry.h"

namespace grade_migrate {

// Reads game_info (UTF-8 JSON; empty for SQL NULL) and fills entry, which the
// caller has reset to its defaults, with the player item at position rank
// (from 1) of the top-level member "playerlist". Leaves entry at its defaults
// when the document holds no such player. Throws EJsonParserException,
// EJsonCastException, EStringListError or EInvalidCast for malformed input;
// entry is then partly filled and must not be used. Keeps nothing.
void DecodeGameInfo(std::string_view game_info, int32_t rank, PlayerEntry& entry);

// DecodeGameInfo for a sequence of rows, which keeps the document of the
// last text it read: the rows of one match carry the same text, and each of
// them would otherwise read it again. A text is read again unless it is
// byte for byte the one read last, and one that fails to read is not kept,
// so every call fills and fails exactly as DecodeGameInfo does.
class GameInfoDecoder {
 public:
  GameInfoDecoder() = default;
  GameInfoDecoder(const GameInfoDecoder&) = delete;
  GameInfoDecoder& operator=(const GameInfoDecoder&) = delete;

  // As DecodeGameInfo.
  void Decode(std::string_view game_info, int32_t rank, PlayerEntry& entry);

 private:
  // The text that document_ was read from; the empty text gives no document.
  std::string text_;
  std::unique_ptr<TJsonBaseObject> document_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_GAMEINFO_GAME_INFO_DECODER_H_
