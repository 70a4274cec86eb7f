#include "db/verify/copy_verifier.h"

#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "db/copy/copy_queries.h"
#include "db/copy/date_time_text.h"
#include "db/copy/grade_row_reader.h"
#include "gameinfo/game_info_decoder.h"
#include "grade_record.h"
#include "platform/ado_query.h"
#include "platform/exceptions.h"
#include "player_entry.h"
#include "source_row.h"

namespace grade_migrate {
namespace {

constexpr int32_t kBatchSize = 1000;

// One batch of the agent's rows in idx order (s), each with `same`: whether
// its match key equals the key of the agent's row before it, by the server's
// comparison, as the copy's ranking compares them; NULL when either key is
// NULL or the row is the batch's first. Joined back to the source row's other
// columns (p) and to each of its copies (g). From the second batch on, the
// batch begins with the last row of the one before, which gives its first
// new row its predecessor; the window sees the at most 1001 rows of the
// batch only.
constexpr const char* kBatchHead =
    "select s.idx, s.same, p.plgr_agentid, p.plgr_gameid, p.plgr_roomcode, p.plgr_ownerid, "
    "p.plgr_roomtype, p.plgr_createtime, p.plgr_makewartime, p.plgr_overtime, "
    "p.plgr_gameinfo1, g.out_id copy_of, g.agent_id, g.game_id, g.player_id, g.nick_name, "
    "g.player_core, g.room_code, g.room_type, g.room_card, g.owner_id, g.owner_card, "
    "g.create_time, g.makewar_time, g.over_time, g.is_done, g.out_sub_id "
    "from (select a.idx, concat(a.plgr_agentid, a.plgr_gameid, a.plgr_roomcode, "
    "a.plgr_ownerid, a.plgr_createtime) = lag(concat(a.plgr_agentid, a.plgr_gameid, "
    "a.plgr_roomcode, a.plgr_ownerid, a.plgr_createtime)) over (order by a.idx) same "
    "from (select idx, plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid, plgr_createtime "
    "from player_grade ";
constexpr const char* kBatchWhere = "where plgr_agentid = ?";
constexpr const char* kBatchFrom = " and idx >= ?";
constexpr const char* kBatchTail =
    " order by idx limit ?) a) s join player_grade p on p.idx = s.idx "
    "left join ct_grade_core g on g.out_id = s.idx order by s.idx, g.id";

// The rows of a half batch: a batch is read as two, side by side, the second
// from the last row of the first on.
constexpr int32_t kHalfRows = kBatchSize / 2 + 1;

// The agent's ct_grade_core rows whose out_id is no idx of the agent's rows,
// the first 20 of them by out_id, each with the number of them all.
constexpr const char* kOrphans =
    "select g.out_id, count(*) over () total from ct_grade_core g "
    "where g.agent_id = ? and not exists (select 1 from player_grade p "
    "where p.idx = g.out_id and p.plgr_agentid = ?) "
    "order by g.out_id limit 20";

// The columns of the batch, found once per batch: the source row's, as the
// copy reads them, and those of its copy.
struct BatchFields : SourceRowColumns {
  explicit BatchFields(ResultSet& query)
      : SourceRowColumns(query),
        same(query.FieldByName("same")),
        copy_of(query.FieldByName("copy_of")),
        agent_id(query.FieldByName("agent_id")),
        game_id(query.FieldByName("game_id")),
        player_id(query.FieldByName("player_id")),
        nick_name(query.FieldByName("nick_name")),
        player_core(query.FieldByName("player_core")),
        room_code(query.FieldByName("room_code")),
        room_type(query.FieldByName("room_type")),
        room_card(query.FieldByName("room_card")),
        owner_id(query.FieldByName("owner_id")),
        owner_card(query.FieldByName("owner_card")),
        create_time(query.FieldByName("create_time")),
        makewar_time(query.FieldByName("makewar_time")),
        over_time(query.FieldByName("over_time")),
        is_done(query.FieldByName("is_done")),
        out_sub_id(query.FieldByName("out_sub_id")) {}

  TField& same;
  TField &copy_of, &agent_id, &game_id, &player_id, &nick_name, &player_core, &room_code;
  TField &room_type, &room_card, &owner_id, &owner_card, &create_time, &makewar_time;
  TField &over_time, &is_done, &out_sub_id;
};

// What a copy writes for one source row; the parts that cannot be worked out
// are marked, so that every copy of the row differs there.
struct Expected {
  GradeRecord record;
  bool player_known = true;
  // The target columns whose value a reading of the source row failed for.
  std::set<std::string_view> unknown;
};

bool SameText(const TField& field, const std::string& expected) {
  return !field.IsNull() && field.AsString() == expected;
}

bool SameInteger(const TField& field, int32_t expected) {
  try {
    return !field.IsNull() && field.AsInteger() == expected;
  } catch (const Exception&) {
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

class CopyVerifier {
 public:
  CopyVerifier(TADOConnection& connection, TADOConnection& second, const std::string& agent,
               const FormatSettings& format)
      : agent_(agent), format_(format) {
    query_.SetConnection(&connection);
    second_.SetConnection(&second);
  }

  VerifyReport Run() {
    agent_index_hint_ = AgentIndexHint();
    while (CheckBatch()) {
    }
    CountOrphans();
    return std::move(report_);
  }

 private:
  // Reads and checks the next batch; false when it was the last. Its second
  // half, when it has one, is read on the second connection at the same time
  // as the first, from the row a look at the index finds at the end of the
  // first.
  bool CheckBatch() {
    std::optional<int32_t> middle = RowAt(last_idx_, kHalfRows);
    std::future<ResultSet> second;
    if (middle) {
      second =
          std::async(std::launch::async, [this, &middle] { return ReadHalf(second_, middle); });
    }
    ResultSet first = ReadHalf(query_, last_idx_);
    const int32_t first_rows = CheckRows(first);
    if (!middle) return false;
    ResultSet rest = second.get();
    // Rows added or removed in between, so that the first half ends before
    // the second begins: the next batch goes on from its end instead.
    if (!last_idx_ || *last_idx_ < *middle) return true;
    // The halves meet at one row, checked with the first.
    return first_rows + CheckRows(rest) - 1 > kBatchSize;
  }

  // The idx of the agent's row at place (from 1) from row from on, or from
  // its first row; none when it has fewer.
  std::optional<int32_t> RowAt(std::optional<int32_t> from, int32_t place) {
    query_.SetSQL("select idx value from player_grade " + agent_index_hint_ + kBatchWhere +
                  (from ? kBatchFrom : "") + " order by idx limit ?, 1");
    query_.Parameters() = {agent_};
    if (from) query_.Parameters().emplace_back(std::in_place_type<int32_t>, *from);
    query_.Parameters().emplace_back(std::in_place_type<int32_t>, place - 1);
    query_.Open();
    std::optional<int32_t> idx;
    if (!query_.IsEmpty()) idx = query_.FieldByName("value").AsInteger();
    query_.Close();
    return idx;
  }

  // Half a batch, from row from on, or from the agent's first row, read on
  // query.
  ResultSet ReadHalf(TADOQuery& query, std::optional<int32_t> from) {
    query.SetSQL(std::string(kBatchHead) + agent_index_hint_ + kBatchWhere +
                 (from ? kBatchFrom : "") + kBatchTail);
    query.Parameters() = {agent_};
    if (from) query.Parameters().emplace_back(std::in_place_type<int32_t>, *from);
    query.Parameters().emplace_back(std::in_place_type<int32_t>, kHalfRows);
    query.Open();
    ResultSet rows = query.TakeResult();
    query.Close();
    return rows;
  }

  // Checks the source rows of batch that were not checked before; the
  // number of its source rows.
  int32_t CheckRows(ResultSet& batch) {
    const BatchFields fields(batch);
    int32_t source_rows = 0;
    while (!batch.Eof()) {
      ++source_rows;
      const int32_t idx = fields.idx.AsInteger();
      if (last_idx_ && idx <= *last_idx_) {
        SkipRowsOf(batch, fields, idx);  // the last row of the batch before
      } else {
        CheckSourceRow(batch, fields, idx);
      }
    }
    return source_rows;
  }

  void SkipRowsOf(ResultSet& batch, const BatchFields& fields, int32_t idx) {
    while (!batch.Eof() && fields.idx.AsInteger() == idx) batch.Next();
  }

  // Ranks the current source row, compares each of its copies, and moves
  // past them.
  void CheckSourceRow(ResultSet& batch, const BatchFields& fields, int32_t idx) {
    // The run goes on only from the row ranked just before.
    rank_ = fields.same.AsInteger() == 1 ? rank_ + 1 : 1;
    last_idx_ = idx;
    const Expected expected = Expect(fields, idx);
    std::set<Difference> kinds;
    int copies = 0;
    for (; !batch.Eof() && fields.idx.AsInteger() == idx; batch.Next()) {
      if (fields.copy_of.IsNull()) continue;
      ++copies;
      Compare(fields, expected, kinds);
    }
    if (copies == 0) {
      ++report_.pending;
      return;
    }
    ++report_.checked;
    if (copies > 1) kinds.insert(Difference::kDuplicate);
    if (kinds.empty()) ++report_.matching;
    for (Difference kind : kinds) report_[kind].Add(idx);
  }

  // The record CopyGradeRow writes for the current source row at rank_:
  // the same readings, the same decoder, the same text form of date-times.
  Expected Expect(const BatchFields& fields, int32_t idx) {
    Expected expected;
    SourceRow row;
    row.idx = idx;
    row.rank = rank_;
    PlayerEntry entry;
    try {
      game_info_.Decode(fields.plgr_gameinfo1.AsStringView(), rank_, entry);
    } catch (const Exception&) {
      expected.player_known = false;
    }
    auto read = [&expected](std::string_view column, const std::function<void()>& reading) {
      try {
        reading();
      } catch (const Exception&) {
        expected.unknown.insert(column);
      }
    };
    auto date_time = [this](const TField& field) {
      return FormatDateTimeText(field.AsDateTime(format_), format_);
    };
    // Each reading named by the ct_grade_core column it gives.
    read("agent_id", [&] { row.plgr_agentid = fields.plgr_agentid.AsString(); });
    read("game_id", [&] { row.plgr_gameid = fields.plgr_gameid.AsString(); });
    read("room_code", [&] { row.plgr_roomcode = fields.plgr_roomcode.AsString(); });
    read("room_type", [&] { row.plgr_roomtype = fields.plgr_roomtype.AsString(); });
    read("owner_id", [&] { row.plgr_ownerid = fields.plgr_ownerid.AsInteger(); });
    read("create_time", [&] { row.plgr_createtime = date_time(fields.plgr_createtime); });
    read("makewar_time", [&] { row.plgr_makewartime = date_time(fields.plgr_makewartime); });
    read("over_time", [&] { row.plgr_overtime = date_time(fields.plgr_overtime); });
    expected.record = MakeGradeRecord(std::move(row), std::move(entry));
    return expected;
  }

  // Compares the copy on the current row with the expected record.
  void Compare(const BatchFields& fields, const Expected& expected, std::set<Difference>& kinds) {
    const GradeRecord& record = expected.record;
    if (!SameInteger(fields.out_sub_id, record.out_sub_id)) kinds.insert(Difference::kRank);
    if (!expected.player_known || !SameInteger(fields.player_id, record.player_id) ||
        !SameText(fields.nick_name, record.nick_name) ||
        !SameInteger(fields.player_core, record.player_core) ||
        !SameInteger(fields.is_done, record.is_done)) {
      kinds.insert(Difference::kPlayer);
    }
    struct Column {
      std::string_view name;
      bool same;
    };
    const Column others[] = {
        {"agent_id", SameText(fields.agent_id, record.agent_id)},
        {"game_id", SameText(fields.game_id, record.game_id)},
        {"room_code", SameText(fields.room_code, record.room_code)},
        {"room_type", SameText(fields.room_type, record.room_type)},
        {"room_card", SameInteger(fields.room_card, record.room_card)},
        {"owner_id", SameInteger(fields.owner_id, record.owner_id)},
        {"owner_card", SameInteger(fields.owner_card, 0)},
        {"create_time", SameDateTime(fields.create_time, record.create_time, format_)},
        {"makewar_time", SameDateTime(fields.makewar_time, record.makewar_time, format_)},
        {"over_time", SameDateTime(fields.over_time, record.over_time, format_)},
    };
    for (const Column& column : others) {
      if (column.same && expected.unknown.count(column.name) == 0) continue;
      kinds.insert(Difference::kOtherColumn);
      report_.other_columns.emplace(column.name);
    }
  }

  // Through the index of (plgr_agentid, idx), the server reads each batch as
  // a range of it: left to itself, it may read the agent's rows from the
  // first on every batch.
  std::string AgentIndexHint() {
    SetAgentIndexQuery(query_);
    query_.Open();
    std::optional<std::string> name;
    if (!query_.IsEmpty()) name = query_.FieldByName("value").AsString();
    query_.Close();
    return ForceIndexHint(name);
  }

  void CountOrphans() {
    query_.SetSQL(kOrphans);
    query_.Parameters() = {agent_, agent_};
    query_.Open();
    DifferingRows& orphans = report_[Difference::kOrphan];
    if (!query_.IsEmpty()) orphans.count = query_.FieldByName("total").AsInteger();
    for (TField& out_id = query_.FieldByName("out_id"); !query_.Eof(); query_.Next()) {
      orphans.first.push_back(out_id.IsNull() ? std::nullopt
                                              : std::optional<int32_t>(out_id.AsInteger()));
    }
    query_.Close();
  }

  const std::string& agent_;
  const FormatSettings& format_;
  TADOQuery query_;
  TADOQuery second_;
  std::string agent_index_hint_;
  GameInfoDecoder game_info_;  // shared by the rows: a match's text is read once
  VerifyReport report_;
  // The idx and rank of the row ranked last, carried from batch to batch.
  std::optional<int32_t> last_idx_;
  int32_t rank_ = 0;
};

}  // namespace

VerifyReport VerifyCopies(TADOConnection& connection, TADOConnection& second,
                          const std::string& agent, const FormatSettings& format) {
  return CopyVerifier(connection, second, agent, format).Run();
}

}  // namespace grade_migrate
