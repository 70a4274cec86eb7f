/*
 * Works out what the copy of a source row should hold and reports where an actual copy departs
 * from it. Expect reads the source columns of the current row and builds the record, marking what
 * could not be read or decoded instead of failing. Compare then holds the copy's columns on the
 * current row against that record, so one expectation serves several copies of the same source
 * row. Readings that throw Exception turn into differences, which lets a check go on past bad
 * data.
 */
#include "db/verify/copy_comparison.h"

#include <functional>
#include <utility>

#include "db/copy/date_time_text.h"
#include "db/copy/grade_row_reader.h"
#include "platform/exceptions.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {
namespace {

// A NULL column differs from every expected text, the empty one included.
bool SameText(const TField& field, const std::string& expected) {
  return !field.IsNull() && field.AsString() == expected;
}

bool SameInteger(const TField& field, int32_t expected) {
  try {
    return !field.IsNull() && field.AsInteger() == expected;
  } catch (const Exception&) {
    // A value that cannot be read as an integer counts as a difference, as NULL does.
    return false;
  }
}

// A date-time is compared in the text form the copy writes, whether the
// column keeps it as a date-time or as that text.
bool SameDateTime(const TField& field, const std::string& expected, const FormatSettings& format) {
  try {
    return !field.IsNull() && FormatDateTimeText(field.AsDateTime(format), format) == expected;
  } catch (const Exception&) {
    return false;
  }
}

// The columns behind Difference::kPlayer.
bool SamePlayer(const BatchRowColumns& row, const GradeRecord& record) {
  return SameInteger(row.player_id, record.player_id) &&
         SameText(row.nick_name, record.nick_name) &&
         SameInteger(row.player_core, record.player_core) &&
         SameInteger(row.is_done, record.is_done);
}

// Adds the name of each column behind Difference::kOtherColumn whose copy
// differs, or whose value could not be worked out, to columns; true when
// there is one.
bool AddOtherColumnsThatDiffer(const BatchRowColumns& row, const ExpectedCopy& expected,
                               const FormatSettings& format, std::set<std::string>& columns) {
  const GradeRecord& record = expected.record;
  struct Column {
    std::string_view name;
    bool same;
  };
  // Every comparison is made before the loop looks at the results, so all differing columns get
  // named, not just the first. The owner_card column is held against a constant 0 rather than a
  // field of the record.
  const Column others[] = {
      {"agent_id", SameText(row.agent_id, record.agent_id)},
      {"game_id", SameText(row.game_id, record.game_id)},
      {"room_code", SameText(row.room_code, record.room_code)},
      {"room_type", SameText(row.room_type, record.room_type)},
      {"room_card", SameInteger(row.room_card, record.room_card)},
      {"owner_id", SameInteger(row.owner_id, record.owner_id)},
      {"owner_card", SameInteger(row.owner_card, 0)},
      {"create_time", SameDateTime(row.create_time, record.create_time, format)},
      {"makewar_time", SameDateTime(row.makewar_time, record.makewar_time, format)},
      {"over_time", SameDateTime(row.over_time, record.over_time, format)},
  };
  bool differs = false;
  for (const Column& column : others) {
    // A column in unknown differs even when its comparison succeeded, because the expected value
    // is then only what the source field held before the failed reading and may match by chance.
    if (column.same && expected.unknown.count(column.name) == 0) continue;
    differs = true;
    columns.emplace(column.name);
  }
  return differs;
}

// The source row's columns as the copy reads them; adds the target column
// of each reading that fails to unknown.
SourceRow ReadSourceRow(const BatchRowColumns& row, const FormatSettings& format,
                        std::set<std::string_view>& unknown) {
  SourceRow source;
  // Each reading has its own try, so a failure in one column leaves the others usable. The names
  // stored in unknown are views of string literals and stay valid after this function returns.
  auto read = [&unknown](std::string_view column, const std::function<void()>& reading) {
    try {
      reading();
    } catch (const Exception&) {
      unknown.insert(column);
    }
  };
  auto date_time = [&format](const TField& field) {
    return FormatDateTimeText(field.AsDateTime(format), format);
  };
  // Each reading named by the ct_grade_core column it gives.
  read("agent_id", [&] { source.plgr_agentid = row.plgr_agentid.AsString(); });
  read("game_id", [&] { source.plgr_gameid = row.plgr_gameid.AsString(); });
  read("room_code", [&] { source.plgr_roomcode = row.plgr_roomcode.AsString(); });
  read("room_type", [&] { source.plgr_roomtype = row.plgr_roomtype.AsString(); });
  read("owner_id", [&] { source.plgr_ownerid = row.plgr_ownerid.AsInteger(); });
  read("create_time", [&] { source.plgr_createtime = date_time(row.plgr_createtime); });
  read("makewar_time", [&] { source.plgr_makewartime = date_time(row.plgr_makewartime); });
  read("over_time", [&] { source.plgr_overtime = date_time(row.plgr_overtime); });
  return source;
}

}  // namespace

// Must be called while the batch stands on the source row's own row, since the fields are read
// from the current position. The rank also goes to the decoder, so a wrong rank would give the
// wrong player as well as the wrong out_sub_id.
ExpectedCopy CopyComparison::Expect(const BatchRowColumns& row, int32_t idx, int32_t rank) {
  ExpectedCopy expected;
  PlayerEntry entry;
  try {
    game_info_.Decode(row.plgr_gameinfo1.AsStringView(), rank, entry);
  } catch (const Exception&) {
    // The record is still built below from whatever entry holds; the flag makes Compare report the
    // player without trusting those values.
    expected.player_known = false;
  }
  SourceRow source = ReadSourceRow(row, format_, expected.unknown);
  source.idx = idx;
  source.rank = rank;
  expected.record = MakeGradeRecord(std::move(source), std::move(entry));
  return expected;
}

// Only adds to the sets, so calling it for each copy of a source row gathers their differences
// together, each kind once.
void CopyComparison::Compare(const BatchRowColumns& row, const ExpectedCopy& expected,
                             std::set<Difference>& kinds, std::set<std::string>& columns) const {
  const GradeRecord& record = expected.record;
  if (!SameInteger(row.out_sub_id, record.out_sub_id)) kinds.insert(Difference::kRank);
  if (!expected.player_known || !SamePlayer(row, record)) kinds.insert(Difference::kPlayer);
  if (AddOtherColumnsThatDiffer(row, expected, format_, columns)) {
    kinds.insert(Difference::kOtherColumn);
  }
}

}  // namespace grade_migrate
