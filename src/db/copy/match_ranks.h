// The rank of a row: its place among all the agent's rows of its match, a
// run of consecutive rows of the agent in idx order whose match keys the
// server compares equal, whether the rows before it are copied, pending or
// failed. The copy and --verify rank by the same rule, here.
#ifndef GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_
#define GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace grade_migrate {

// The rank of a row whose predecessor among the agent's rows has rank
// before when it is of the same match (none when it is not, or there is
// none): one more, or 1. A rank that would pass INT32_MAX starts again at 1.
int32_t RankAfter(std::optional<int32_t> before);

// How a row of a batch, in idx order, stands to the agent's row just before
// it.
struct RowLink {
  // That row is the batch's row before it, and of the same match.
  bool continues = false;
  // Otherwise, the rank of that row when it is of the same match: copied
  // before, or in a batch not stored yet.
  std::optional<int32_t> given;
};

// The ranks of a batch's rows, in idx order.
std::vector<int32_t> MatchRanks(const std::vector<RowLink>& links);

// How many of the rows a pass copies, of a batch whose rows stand to the
// rows before them as links say. The query returns one row more than a batch
// of batch_size holds; that lookahead row is never copied. When it continues
// the match of the batch's last row, the batch's rows of that match are left
// to the next pass, unless they are the whole batch.
size_t RowsToCopy(const std::vector<RowLink>& links, size_t batch_size);

// How a row's match key compares with that of the row before it in idx
// order, as far as the values tell without the server's collation.
enum class KeyChange {
  kRestart,  // the first row, or a NULL in either key: the ranks start again
  kSame,     // every value equal: the same match
  kUnknown,  // values differ, but their texts may still compare equal
};

// Whether ranks, in idx order, are those the server gives rows whose keys
// change as keys says when it ranks them in that order, each row from the
// one before it in the batch: 1 on a restart, one
// more than the row before for the same key, either of these otherwise. Any
// other order of ranking shows as ranks that break this for some rows.
bool RanksFollowKeys(const std::vector<KeyChange>& keys, const std::vector<int32_t>& ranks);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_
