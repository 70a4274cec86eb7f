// Feeds arbitrary bytes to the game info decoder and its JSON reader. Any
// failure but the four the decoder may raise, a column outside the text, a
// crash, a leak or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gameinfo/game_info_decoder.h"
#include "platform/exceptions.h"
#include "platform/json/utf8_chars.h"

namespace {

// The column of a parser failure lies from 1 to just after the text's end,
// and its message ends with that position.
void CheckPosition(std::string_view text, const grade_migrate::EJsonParserException& e) {
  const std::string_view counted = text.substr(0, text.find('\0'));
  const size_t length =
      grade_migrate::CountUtf8Chars(counted.data(), counted.data() + counted.size());
  const std::string suffix = " (1, " + std::to_string(e.column()) + ")";
  const std::string_view message = e.what();
  if (e.line_num() != 1 || e.column() < 1 || static_cast<size_t>(e.column()) > length + 1 ||
      message.size() < suffix.size() || message.substr(message.size() - suffix.size()) != suffix) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const int32_t rank : {1, 2, 0}) {
    grade_migrate::PlayerEntry entry;
    try {
      grade_migrate::DecodeGameInfo(text, rank, entry);
    } catch (const grade_migrate::EJsonParserException& e) {
      CheckPosition(text, e);
    } catch (const grade_migrate::EJsonCastException&) {
    } catch (const grade_migrate::EStringListError&) {
    } catch (const grade_migrate::EInvalidCast&) {
    }
  }
  return 0;
}
