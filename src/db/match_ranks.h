// The rules that keep a match whole across passes, over the ranks that the
// batch query gave a batch's rows, in idx order. A rank counts the rows of a
// run of equal match keys within the batch, from 1.
#ifndef GRADE_MIGRATE_DB_MATCH_RANKS_H_
#define GRADE_MIGRATE_DB_MATCH_RANKS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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

// A batch's rows are ranked by one query and fetched by another: the rank of
// each row of idx (ascending), taken from ranked, its (idx, rank) pairs in any
// order; none unless ranked holds exactly the rows of idx.
std::optional<std::vector<int32_t>> RanksOf(const std::vector<int64_t>& idx,
                                            std::vector<std::pair<int64_t, int32_t>> ranked);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_MATCH_RANKS_H_
