#include "db/verify/verify_batch_reader.h"

#include <utility>

#include "db/copy/copy_queries.h"

namespace grade_migrate {
namespace {

constexpr int32_t kBatchSize = 1000;

// The rows of a half batch: a batch is read as two, side by side, the second
// from the last row of the first on.
constexpr int32_t kHalfRows = kBatchSize / 2 + 1;

// One half of a batch of the agent's rows in idx order (s), each with `same`
// as the copy's ranking compares the keys. Joined back to the source row's
// other columns (p) and to each of its copies (g). A half that begins at the
// row handed over before gives its first new row its predecessor; the window
// sees the at most kHalfRows rows of the half only.
constexpr const char* kHalfHead =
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
constexpr const char* kAgentWhere = "where plgr_agentid = ?";
constexpr const char* kFromIdx = " and idx >= ?";
constexpr const char* kHalfTail =
    " order by idx limit ?) a) s join player_grade p on p.idx = s.idx "
    "left join ct_grade_core g on g.out_id = s.idx order by s.idx, g.id";

// How many source rows a half holds, and the idx of its last; none when it
// is empty.
struct HalfExtent {
  int32_t rows = 0;
  std::optional<int32_t> last;
};

// Walks half and leaves it on its first row again.
HalfExtent ExtentOf(ResultSet& half) {
  HalfExtent extent;
  for (TField& idx = half.FieldByName("idx"); !half.Eof(); half.Next()) {
    const int32_t value = idx.AsInteger();
    if (extent.last == value) continue;
    ++extent.rows;
    extent.last = value;
  }
  half.First();
  return extent;
}

}  // namespace

BatchRowColumns::BatchRowColumns(ResultSet& half)
    : SourceRowColumns(half),
      same(half.FieldByName("same")),
      copy_of(half.FieldByName("copy_of")),
      agent_id(half.FieldByName("agent_id")),
      game_id(half.FieldByName("game_id")),
      player_id(half.FieldByName("player_id")),
      nick_name(half.FieldByName("nick_name")),
      player_core(half.FieldByName("player_core")),
      room_code(half.FieldByName("room_code")),
      room_type(half.FieldByName("room_type")),
      room_card(half.FieldByName("room_card")),
      owner_id(half.FieldByName("owner_id")),
      owner_card(half.FieldByName("owner_card")),
      create_time(half.FieldByName("create_time")),
      makewar_time(half.FieldByName("makewar_time")),
      over_time(half.FieldByName("over_time")),
      is_done(half.FieldByName("is_done")),
      out_sub_id(half.FieldByName("out_sub_id")) {}

VerifyBatchReader::VerifyBatchReader(TADOConnection& connection, TADOConnection& second,
                                     const std::string& agent)
    : agent_(agent) {
  query_.SetConnection(&connection);
  second_.SetConnection(&second);
  agent_index_hint_ = AgentIndexHint();
}

// The second half, when there is one, begins at the row a look at the index
// finds at the end of the first.
bool VerifyBatchReader::ReadBatch(std::optional<int32_t> from, const HalfCheck& check) {
  const std::optional<int32_t> middle = RowAt(from, kHalfRows);
  std::optional<TaskResult<ResultSet>> second;
  if (middle) {
    second.emplace(second_half_thread_.Run([this, middle] { return ReadHalf(second_, middle); }));
  }
  ResultSet first = ReadHalf(query_, from);
  const HalfExtent head = ExtentOf(first);
  check(first);
  if (!middle) return false;
  ResultSet rest = second->get();
  // Rows added or removed in between, so that the first half ends before
  // the second begins: the next batch goes on from its end instead.
  if (!head.last || *head.last < *middle) return true;
  // The halves meet at one row, handed over with the first.
  const HalfExtent tail = ExtentOf(rest);
  check(rest);
  return head.rows + tail.rows - 1 > kBatchSize;
}

// The idx of the agent's row at place (from 1) from row from on, or from
// its first row; none when it has fewer.
std::optional<int32_t> VerifyBatchReader::RowAt(std::optional<int32_t> from, int32_t place) {
  query_.SetSQL("select idx value from player_grade " + agent_index_hint_ + kAgentWhere +
                (from ? kFromIdx : "") + " order by idx limit ?, 1");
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
ResultSet VerifyBatchReader::ReadHalf(TADOQuery& query, std::optional<int32_t> from) const {
  query.SetSQL(std::string(kHalfHead) + agent_index_hint_ + kAgentWhere + (from ? kFromIdx : "") +
               kHalfTail);
  query.Parameters() = {agent_};
  if (from) query.Parameters().emplace_back(std::in_place_type<int32_t>, *from);
  query.Parameters().emplace_back(std::in_place_type<int32_t>, kHalfRows);
  query.Open();
  ResultSet rows = query.TakeResult();
  query.Close();
  return rows;
}

// Through the index of (plgr_agentid, idx), the server reads each half as a
// range of it: left to itself, it may read the agent's rows from the first
// on every batch.
std::string VerifyBatchReader::AgentIndexHint() {
  SetAgentIndexQuery(query_);
  query_.Open();
  std::optional<std::string> name;
  if (!query_.IsEmpty()) name = query_.FieldByName("value").AsString();
  query_.Close();
  return ForceIndexHint(name);
}

}  // namespace grade_migrate
