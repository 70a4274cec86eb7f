// The JSON reader's speed on game information beside RapidJSON's DOM parse
// of the same documents. Reported as bytes per second of JSON text.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gameinfo/game_info_decoder.h"
#include "platform/json/json_base_object.h"

namespace grade_migrate {
namespace {

// Builds one fixed corpus of random game documents and times three ways of parsing it: the game
// information decoder, the project's JSON reader and RapidJSON. GameInfoWriter produces the texts,
// and GameInfoCorpus keeps them with a rank for each and their total length. The first benchmark
// to ask builds the corpus and the others share it unchanged, so the three byte rates refer to the
// same input.
constexpr int kDocuments = 400;
constexpr size_t kMinSize = 300;
constexpr size_t kMaxSize = 20'000;

// Writes realistic game information: 2 to 8 players with nested statistics,
// settings, and as many rounds of events as make the size drawn.
class GameInfoWriter {
 public:
  explicit GameInfoWriter(uint32_t seed) : random_(seed) {}

  // target_size is a goal, not a limit: the header and player list are written whole even when
  // they already exceed it, and rounds is then empty. players must be at least 1, since events
  // draw player numbers from 1 to players.
  std::string Write(int players, size_t target_size) {
    std::string text = "{\"gameid\":" + std::to_string(Draw(1, 999'999'999)) + ",\"gametype\":\"" +
                       Pick({"ranked", "casual", "custom"}) + "\",\"map\":\"" +
                       Pick({"forest_02", "desert", "harbor_night"}) +
                       "\",\"starttime\":\"2024-03-0" + std::to_string(Draw(1, 9)) +
                       " 12:34:56\",\"duration\":" + std::to_string(Draw(60, 3600)) + "." +
                       std::to_string(Draw(0, 9)) +
                       ",\"settings\":{\"maxplayers\":8,\"timelimit\":600,\"options\":"
                       "{\"friendlyfire\":false,\"spectators\":true,\"rules\":[\"std\",\"no_"
                       "rush\"],\"bonus\":null}},\"playerlist\":[";
    for (int i = 0; i < players; ++i) {
      text += (i ? "," : "");
      text += "[\"" + Nick() + "\"," + std::to_string(Draw(-500, 50'000)) + "," +
              std::to_string(Draw(1, 2)) + "," + std::to_string(Draw(1, 2'000'000)) +
              ",{\"kills\":" + std::to_string(Draw(0, 40)) +
              ",\"deaths\":" + std::to_string(Draw(0, 40)) + ",\"accuracy\":0." +
              std::to_string(Draw(100, 999)) + ",\"items\":[" + std::to_string(Draw(1, 99)) + "," +
              std::to_string(Draw(1, 99)) + "],\"premium\":" + (Draw(0, 1) ? "true" : "false") +
              "}]";
    }
    text += "],\"rounds\":[";
    // The size is tested only between rounds, so the last round may overshoot. With a target of
    // 1004, a text of 999 characters gets another round and one of 1000 does not.
    for (int round = 1; text.size() + 4 < target_size; ++round) {
      text += (round > 1 ? "," : "");
      text += "{\"round\":" + std::to_string(round) + ",\"winner\":" + std::to_string(Draw(1, 2)) +
              ",\"events\":[";
      const int events = Draw(1, 12);
      for (int e = 0; e < events; ++e) {
        text += (e ? "," : "");
        text += "{\"t\":" + std::to_string(Draw(0, 600)) + "." + std::to_string(Draw(0, 99)) +
                ",\"type\":\"" + Pick({"kill", "assist", "capture", "chat"}) +
                "\",\"by\":" + std::to_string(Draw(1, players)) +
                ",\"on\":" + std::to_string(Draw(1, players)) + ",\"note\":\"" +
                Pick({"gg", "nice \\\"shot\\\"", "caf\\u00e9", "\xEB\x8B\x89 ok"}) + "\"}";
      }
      text += "]}";
    }
    return text + "]}";
  }

 private:
  int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Draw includes both ends, hence the size less one; choices must not be empty, or the range
  // would be 0 to -1.
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Draw(0, static_cast<int>(choices.size()) - 1));
  }

  std::string Nick() {
    return Pick({"Ann", "Bob_77", "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98", "xX_sniper_Xx",
                 "caf\\u00e9", "Zed"});
  }

  // Every draw advances this one engine, so adding or removing a draw changes all the text written
  // after it.
  std::mt19937 random_;
};

struct Corpus {
  std::vector<std::string> documents;
  std::vector<int32_t> ranks;
  int64_t bytes = 0;
};

// Sizes are drawn evenly on a logarithmic scale from kMinSize to kMaxSize.
const Corpus& GameInfoCorpus() {
  static const Corpus* const corpus = [] {
    auto* built = new Corpus;
    GameInfoWriter writer(20240301);
    // Separate from the writer's engine, so the target sizes stay the same when the writer's draws
    // change.
    std::mt19937 random(7);
    // The midpoint of the range gives exp((ln 300 + ln 20000) / 2), about 2449, so half the
    // targets lie below that.
    std::uniform_real_distribution<double> log_size(std::log(kMinSize), std::log(kMaxSize));
    for (int i = 0; i < kDocuments; ++i) {
      const int players = 2 + i % 7;
      const auto size = static_cast<size_t>(std::exp(log_size(random)));
      built->documents.push_back(writer.Write(players, size));
      // Stays within 1 to players: document 9 has 4 players and rank 2.
      built->ranks.push_back(1 + i % players);
      // Counts the real length, which may differ from the target.
      built->bytes += static_cast<int64_t>(built->documents.back().size());
    }
    return built;
  }();
  return *corpus;
}

void BM_DecodeGameInfo(benchmark::State& state) {
  // Fetched before the loop, so building the corpus is not timed.
  const Corpus& corpus = GameInfoCorpus();
  for (auto _ : state) {
    for (size_t i = 0; i < corpus.documents.size(); ++i) {
      PlayerEntry entry;
      DecodeGameInfo(corpus.documents[i], corpus.ranks[i], entry);
      benchmark::DoNotOptimize(entry);
    }
  }
  // One iteration covers the whole corpus, hence the product.
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_DecodeGameInfo);

void BM_JsonReaderParse(benchmark::State& state) {
  const Corpus& corpus = GameInfoCorpus();
  for (auto _ : state) {
    for (size_t i = 0; i < corpus.documents.size(); ++i) {
      auto document = TJsonBaseObject::Parse(corpus.documents[i], JsonSelection{"playerlist"});
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_JsonReaderParse);

void BM_RapidJsonParse(benchmark::State& state) {
  const Corpus& corpus = GameInfoCorpus();
  for (auto _ : state) {
    for (const std::string& text : corpus.documents) {
      // Constructed anew for each text, so allocating and freeing the DOM is part of the time.
      rapidjson::Document document;
      document.Parse(text.data(), text.size());
      benchmark::DoNotOptimize(document.HasParseError());
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_RapidJsonParse);

}  // namespace
}  // namespace grade_migrate

BENCHMARK_MAIN();
