// A copied row of --verify's batch against the record a copy writes for its
// source row.
#ifndef GRADE_MIGRATE_DB_VERIFY_COPY_COMPARISON_H_
#define GRADE_MIGRATE_DB_VERIFY_COPY_COMPARISON_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "db/verify/verify_batch_reader.h"
#include "db/verify/verify_report.h"
#include "gameinfo/game_info_decoder.h"
#include "grade_record.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// What a copy writes for one source row; the parts that cannot be worked out
// are marked, so that every copy of the row differs there.
struct ExpectedCopy {
  GradeRecord record;
  // False when the game information does not decode.
  bool player_known = true;
  // The target columns whose value a reading of the source row failed for.
  std::set<std::string_view> unknown;
};

// Works out the record ReadGradeRecord reads for a source row, by the same
// readings, the same decoder and the same text form of date-times, and
// compares the row's copies with it. Used by one thread at a time; format
// must outlive it.
class CopyComparison {
 public:
  explicit CopyComparison(const FormatSettings& format) : format_(format) {}

  // The record for the source row on the current row of the batch, whose
  // idx is idx, at rank in its match.
  ExpectedCopy Expect(const BatchRowColumns& row, int32_t idx, int32_t rank);

  // Compares the copy on the current row with expected: adds the kinds of
  // difference found to kinds, and the names of the columns behind
  // kOtherColumn to columns.
  void Compare(const BatchRowColumns& row, const ExpectedCopy& expected,
               std::set<Difference>& kinds, std::set<std::string>& columns) const;

 private:
  const FormatSettings& format_;
  GameInfoDecoder game_info_;  // shared by the rows: a match's text is read once
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_VERIFY_COPY_COMPARISON_H_
