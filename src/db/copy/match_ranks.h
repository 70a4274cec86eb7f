// The rules that keep a match whole across passes, over the ranks that the
// batch query gave a batch's rows, in idx order. A rank counts the rows of a
// run of equal match keys within the batch, from 1.
#ifndef GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_
#define GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace grade_migrate {

// How many of the rows a pass copies. The query returns one row more than a
// batch of batch_size holds; that lookahead row is never copied. When it
// continues the match of the batch's last row (its rank is above 1), that
// match is left whole to the next pass, unless it fills the whole batch.
size_t RowsToCopy(const std::vector<int32_t>& ranks, size_t batch_size);

// A batch that begins inside a match whose earlier rows were copied, the last
// of them with rank given, goes on counting from there: the ranks of its
// first run (up to the first rank 1 after the first row) are raised by given.
// A given rank that is not positive, or so large that a rank would pass
// INT32_MAX, changes nothing.
void ContinueMatch(std::vector<int32_t>& ranks, int32_t given);

// The ranks of a batch read in two halves, the second ranked anew from a row
// at or before the last row of the first, which it holds at place at: first,
// then the ranks of second after at, the run of that row going on from its
// rank in first. first must not be empty, and at must be within second.
std::vector<int32_t> JoinRanks(std::vector<int32_t> first, const std::vector<int32_t>& second,
                               size_t at);

// How a row's match key compares with that of the row before it in idx
// order, as far as the values tell without the server's collation.
enum class KeyChange {
  kRestart,  // the first row, or a NULL in either key: the ranks start again
  kSame,     // every value equal: the same match
  kUnknown,  // values differ, but their texts may still compare equal
};

// Whether ranks, in idx order, are those the server gives rows whose keys
// change as keys says when it ranks them in that order: 1 on a restart, one
// more than the row before for the same key, either of these otherwise. Any
// other order of ranking shows as ranks that break this for some rows.
bool RanksFollowKeys(const std::vector<KeyChange>& keys, const std::vector<int32_t>& ranks);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_MATCH_RANKS_H_
