/*
 * Numbers rows within their matches, picks how many rows a pass copies, and checks ranks against
 * key changes, with no state kept between calls.
 */
#include "db/copy/match_ranks.h"

#include <limits>

namespace grade_migrate {

// A missing, non-positive or highest possible rank starts over at 1, so the addition cannot
// overflow.
int32_t RankAfter(std::optional<int32_t> before) {
  if (!before || *before <= 0 || *before == std::numeric_limits<int32_t>::max()) return 1;
  return *before + 1;
}

std::vector<int32_t> MatchRanks(const std::vector<RowLink>& links) {
  std::vector<int32_t> ranks;
  ranks.reserve(links.size());
  for (const RowLink& link : links) {
    // The first row can only go on from its given rank: given 3, it gets 4.
    const bool after_previous = link.continues && !ranks.empty();
    ranks.push_back(RankAfter(after_previous ? std::optional<int32_t>(ranks.back()) : link.given));
  }
  return ranks;
}

size_t RowsToCopy(const std::vector<RowLink>& links, size_t batch_size) {
  if (links.size() <= batch_size) return links.size();
  // With batch_size 4 and five links, of which 3 and 4 continue, start falls back to 2 and two
  // rows are copied.
  const size_t rows = links.size() - 1;
  if (!links[rows].continues) return rows;
  size_t start = rows - 1;
  while (start > 0 && links[start].continues) --start;
  // At 0 one match fills the batch; returning 0 would copy nothing, so it is split.
  return start == 0 ? rows : start;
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
