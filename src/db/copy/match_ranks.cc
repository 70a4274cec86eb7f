#include "db/copy/match_ranks.h"

#include <limits>

namespace grade_migrate {

size_t RowsToCopy(const std::vector<int32_t>& ranks, size_t batch_size) {
  if (ranks.size() <= batch_size) return ranks.size();
  size_t rows = ranks.size() - 1;
  bool match_goes_on = ranks.back() > 1;
  auto last_rank = static_cast<size_t>(ranks[rows - 1]);
  if (match_goes_on && last_rank < batch_size) rows -= last_rank;
  return rows;
}

void ContinueMatch(std::vector<int32_t>& ranks, int32_t given) {
  if (ranks.empty() || given <= 0 ||
      given > std::numeric_limits<int32_t>::max() - static_cast<int32_t>(ranks.size())) {
    return;
  }
  ranks[0] += given;
  for (size_t i = 1; i < ranks.size() && ranks[i] != 1; ++i) ranks[i] += given;
}

std::vector<int32_t> JoinRanks(std::vector<int32_t> first, const std::vector<int32_t>& second,
                               size_t at) {
  const int32_t raise = first.back() - second[at];
  bool run_goes_on = true;
  for (size_t i = at + 1; i < second.size(); ++i) {
    run_goes_on = run_goes_on && second[i] != 1;
    first.push_back(run_goes_on ? second[i] + raise : second[i]);
  }
  return first;
}

bool RanksFollowKeys(const std::vector<KeyChange>& keys, const std::vector<int32_t>& ranks) {
  if (keys.size() != ranks.size()) return false;
  for (size_t i = 0; i < ranks.size(); ++i) {
    const bool restarts = ranks[i] == 1;
    const bool goes_on =
        i > 0 && ranks[i - 1] < std::numeric_limits<int32_t>::max() && ranks[i] == ranks[i - 1] + 1;
    switch (keys[i]) {
      case KeyChange::kRestart:
        if (!restarts) return false;
        break;
      case KeyChange::kSame:
        if (!goes_on) return false;
        break;
      case KeyChange::kUnknown:
        if (!restarts && !goes_on) return false;
        break;
    }
  }
  return true;
}

}  // namespace grade_migrate
