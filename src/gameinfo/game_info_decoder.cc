#include "gameinfo/game_info_decoder.h"

#include <utility>

#include "platform/int_text.h"
#include "platform/json/json_array.h"
#include "platform/json/json_data_type.h"
#include "platform/json/json_object.h"

namespace grade_migrate {
namespace {

constexpr std::string_view kPlayerListName = "playerlist";

}  // namespace

void DecodeGameInfo(std::string_view game_info, int32_t rank, PlayerEntry& entry) {
  GameInfoDecoder().Decode(game_info, rank, entry);
}

void GameInfoDecoder::Decode(std::string_view game_info, int32_t rank, PlayerEntry& entry) {
  if (game_info != text_) {
    // Every player item is kept, for the ranks of the rows that follow.
    std::unique_ptr<TJsonBaseObject> document =
        TJsonBaseObject::Parse(game_info, JsonSelection{kPlayerListName});
    text_.assign(game_info);  // on a failure, the text and document before stay
    document_ = std::move(document);
  }
  const TJsonObject* const object = AsJsonObject(document_.get());
  if (object == nullptr) return;

  const TJsonDataValueHelper player_list = object->GetValue(kPlayerListName);
  if (player_list.Typ() != jdtArray) return;
  const TJsonArray& players = player_list.ArrayValue();
  if (rank > players.Count()) return;
  // 64 bits, so that rank - 1 cannot overflow.
  const int64_t index = int64_t{rank} - 1;
  if (players.Types(index) != jdtArray) return;

  const TJsonArray& player = players.Items(index).ArrayValue();
  entry.nick_name = player.Items(0).Value();
  entry.player_core = StrToIntDef(player.Items(1).Value(), 0);
  player.Items(2).Value();  // read for its failure only
  entry.player_id = StrToIntDef(player.Items(3).Value(), 0);
  entry.found = true;
}

}  // namespace grade_migrate
