// Feeds arbitrary bytes to the game info decoder and its JSON reader. Any
// failure but the four the decoder may raise, a column outside the text, a
// decoder whose reuse of a text changes a result, a crash, a leak or a hang
// is a finding.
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

// What one decoding gave: the entry, or the failure's class and message.
struct Outcome {
  grade_migrate::PlayerEntry entry;
  std::string failure;

  bool operator==(const Outcome&) const = default;
};

template <typename Decoding>
Outcome OutcomeOf(std::string_view text, Decoding decode) {
  Outcome outcome;
  try {
    decode(outcome.entry);
  } catch (const grade_migrate::EJsonParserException& e) {
    CheckPosition(text, e);
    outcome.failure = std::string(e.ClassName()) + e.what();
  } catch (const grade_migrate::EJsonCastException& e) {
    outcome.failure = std::string(e.ClassName()) + e.what();
  } catch (const grade_migrate::EStringListError& e) {
    outcome.failure = std::string(e.ClassName()) + e.what();
  } catch (const grade_migrate::EInvalidCast& e) {
    outcome.failure = std::string(e.ClassName()) + e.what();
  }
  return outcome;
}

}  // namespace

// Each rank is decoded alone and by one decoder for all of them, which reads
// the text once: the two must agree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  grade_migrate::GameInfoDecoder decoder;
  for (const int32_t rank : {1, 2, 0, 1}) {
    const Outcome alone = OutcomeOf(text, [&](grade_migrate::PlayerEntry& entry) {
      grade_migrate::DecodeGameInfo(text, rank, entry);
    });
    const Outcome reused = OutcomeOf(
        text, [&](grade_migrate::PlayerEntry& entry) { decoder.Decode(text, rank, entry); });
    if (!(alone == reused)) __builtin_trap();
  }
  return 0;
}
