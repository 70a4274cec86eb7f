/*
 * Works on plain lists of ranks and idx values, without touching the database.
 */
#include "db/match_ranks.h"

#include <algorithm>
#include <limits>

namespace grade_migrate {

size_t RowsToCopy(const std::vector<int32_t>& ranks, size_t batch_size) {
  if (ranks.size() <= batch_size) return ranks.size();
  size_t rows = ranks.size() - 1;
  bool match_goes_on = ranks.back() > 1;
  auto last_rank = static_cast<size_t>(ranks[rows - 1]);
  // With batch_size 1000 and ranks ending in 3, 4, rows falls from 1000 to 997. A last rank of
  // 1000 is kept, since dropping it would leave 0 rows and no progress.
  if (match_goes_on && last_rank < batch_size) rows -= last_rank;
  return rows;
}

void ContinueMatch(std::vector<int32_t>& ranks, int32_t given) {
  if (ranks.empty() || given <= 0 ||
      given > std::numeric_limits<int32_t>::max() - static_cast<int32_t>(ranks.size())) {
    return;
  }
  ranks[0] += given;
  // Ranks 1, 2, 1 with given 4 become 5, 6, 1.
  for (size_t i = 1; i < ranks.size() && ranks[i] != 1; ++i) ranks[i] += given;
}

std::optional<std::vector<int32_t>> RanksOf(const std::vector<int64_t>& idx,
                                            std::vector<std::pair<int64_t, int32_t>> ranked) {
  if (ranked.size() != idx.size()) return std::nullopt;
  std::sort(ranked.begin(), ranked.end());
  std::vector<int32_t> ranks;
  ranks.reserve(idx.size());
  for (size_t i = 0; i < idx.size(); ++i) {
    // After the sort, a missing, extra or repeated idx shows as a mismatch here.
    if (ranked[i].first != idx[i]) return std::nullopt;
    ranks.push_back(ranked[i].second);
  }
  return ranks;
}

}  // namespace grade_migrate
