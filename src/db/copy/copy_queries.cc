#include "db/copy/copy_queries.h"

#include <variant>

namespace grade_migrate {
namespace {

// An index name from the server's catalog, pasted into the batch queries.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find_first_not_of(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                              "0123456789_$") == std::string::npos;
}

// The agent's pending rows: those whose idx stands as no out_id in
// ct_grade_core, found through the out_id index (an anti-join; "not in" would
// have the server collect every out_id each time), read through the indexes
// given. One value, the agent.
std::string PendingRows(const BatchIndexes& indexes) {
  return "player_grade " + ForceIndexHint(indexes.agent) + "left join ct_grade_core " +
         ForceIndexHint(indexes.out_id) +
         "on out_id = idx where plgr_agentid = ? and out_id is null";
}

// The agent's pending rows with the lowest idx, as many as the last value
// says, ranked with user variables as they are read. The ranking relies on
// the server reading the rows in idx order, as the indexes hand them over
// with no sort and no join buffer, and on it evaluating the select list from
// left to right, so that @gp still holds the previous row's match key when
// the rank is computed. The copy checks that the ranks it gets could only
// come from that order. The type of a user variable's value depends on what
// the session gave it before: the cast makes the rank the same integer
// column in every session. Where fresh, no row above the bound can be in
// ct_grade_core, and the anti-join is left out.
std::string SourceBatchText(bool bounded, const BatchIndexes& indexes, bool fresh) {
  static const std::string kKey = MatchKey("player_grade");
  static const std::string kHead =
      "select idx, plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid, "
      "plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, plgr_gameinfo1, "
      "cast(if (@gp = " +
      kKey + ", @rank := @rank + 1, @rank := 1) as signed) `rank`, (@gp := " + kKey +
      ") is null from (select @gp := null, @rank := 0) c, ";
  const std::string rows =
      fresh ? "player_grade " + ForceIndexHint(indexes.agent) + "where plgr_agentid = ?"
            : PendingRows(indexes);
  return kHead + rows + (bounded ? " and idx > ?" : "") + " order by idx limit ?";
}

// Only idx is selected: the index alone answers, without a look at the rows
// themselves.
std::string FirstPendingText(const BatchIndexes& indexes, bool spanned) {
  return "select idx value from " + PendingRows(indexes) +
         (spanned ? " and idx between ? and ?" : "") + " order by idx limit 1";
}

// The pairs of a row and the agent's row just before it, as a derived table
// (f, p): the first with its row before looked up in the index (one dive,
// its bounds constant), then those given.
std::string MatchesBeganText(size_t given) {
  std::string pairs =
      "select ? f, (select max(q.idx) from player_grade q where q.plgr_agentid = ? and q.idx < ?) "
      "p";
  for (size_t i = 0; i < given; ++i) pairs += " union all select ?, ?";
  return "select x.f idx, x.p prev, g.out_sub_id value from (" + pairs +
         ") x join player_grade f on f.idx = x.f join player_grade p on p.idx = x.p "
         "left join ct_grade_core g on g.out_id = p.idx where " +
         MatchKey("p") + " = " + MatchKey("f") + " order by x.f, g.id";
}

constexpr const char* kAllStoredQuery =
    "select count(distinct p.idx) = count(distinct g.out_id) value from player_grade p "
    "left join ct_grade_core g on g.out_id = p.idx "
    "where p.plgr_agentid = ? and p.idx between ? and ?";

constexpr const char* kStoredRowsQuery =
    "select distinct p.idx value from player_grade p join ct_grade_core g on g.out_id = p.idx "
    "where p.plgr_agentid = ? and p.idx between ? and ? order by p.idx";

constexpr const char* kTargetIsTransactionalQuery =
    "select e.transactions value from information_schema.tables t "
    "join information_schema.engines e on e.engine = t.engine "
    "where t.table_schema = database() and t.table_name = 'ct_grade_core'";

// owner_card is the constant 0 of the text.
constexpr const char* kInsertGradeRecord =
    "insert into ct_grade_core (agent_id, game_id, player_id, nick_name, player_core, "
    "room_code, room_type, room_card, owner_id, owner_card, create_time, makewar_time, "
    "over_time, is_done, out_id, out_sub_id) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)";

// The fields of a record bound to the insert's markers, in the order of its
// column list.
using TextField = std::string GradeRecord::*;
using IntegerField = int32_t GradeRecord::*;
constexpr std::variant<TextField, IntegerField> kInsertFields[] = {
    &GradeRecord::agent_id,    &GradeRecord::game_id,      &GradeRecord::player_id,
    &GradeRecord::nick_name,   &GradeRecord::player_core,  &GradeRecord::room_code,
    &GradeRecord::room_type,   &GradeRecord::room_card,    &GradeRecord::owner_id,
    &GradeRecord::create_time, &GradeRecord::makewar_time, &GradeRecord::over_time,
    &GradeRecord::is_done,     &GradeRecord::out_id,       &GradeRecord::out_sub_id};

}  // namespace

std::string MatchKey(std::string_view alias) {
  std::string key = "concat(";
  for (const char* column :
       {"plgr_agentid", "plgr_gameid", "plgr_roomcode", "plgr_ownerid", "plgr_createtime"}) {
    if (key.size() > 7) key += ", ";
    key.append(alias).append(".").append(column);
  }
  return key + ")";
}

std::string ForceIndexHint(const std::optional<std::string>& name) {
  return name && PlainName(*name) ? "force index (`" + *name + "`) " : "";
}

// One pass over the catalog: a join of it with itself reads it twice and
// costs the server some milliseconds at every start.
void SetAgentIndexQuery(TADOQuery& query) {
  query.SetSQL(
      "select index_name value from information_schema.statistics "
      "where table_schema = database() and table_name = 'player_grade' and sub_part is null "
      "and ((seq_in_index = 1 and column_name = 'plgr_agentid') or "
      "(seq_in_index = 2 and column_name = 'idx')) "
      "group by index_name having count(*) = 2 order by index_name limit 1");
  query.Parameters().clear();
}

void SetOutIdIndexQuery(TADOQuery& query) {
  query.SetSQL(
      "select index_name value from information_schema.statistics "
      "where table_schema = database() and table_name = 'ct_grade_core' and seq_in_index = 1 "
      "and column_name = 'out_id' and sub_part is null order by index_name limit 1");
  query.Parameters().clear();
}

void SetSourceBatchQuery(TADOQuery& query, const std::string& agent, std::optional<int32_t> above,
                         const BatchIndexes& indexes, int32_t rows, bool fresh) {
  query.SetSQL(SourceBatchText(above.has_value(), indexes, fresh));
  query.Parameters() = {agent};
  if (above) query.Parameters().emplace_back(std::in_place_type<int32_t>, *above);
  query.Parameters().emplace_back(std::in_place_type<int32_t>, rows);
}

void SetTopOutIdQuery(TADOQuery& query) {
  query.SetSQL("select max(out_id) value from ct_grade_core");
  query.Parameters().clear();
}

void SetAgentRowAtQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                        int32_t above, int32_t place) {
  query.SetSQL("select idx value from player_grade " + ForceIndexHint(indexes.agent) +
               "where plgr_agentid = ? and idx > ? order by idx limit ?, 1");
  query.Parameters() = {agent, above, place - 1};
}

void SetAgentSpanQuery(TADOQuery& query, const std::string& agent, std::optional<int64_t> from) {
  query.SetSQL(std::string("select min(idx) first, max(idx) last from player_grade where "
                           "plgr_agentid = ? ") +
               (from ? "and idx >= ? " : "") + "having min(idx) is not null");
  query.Parameters() = {agent};
  if (from) query.Parameters().emplace_back(std::to_string(*from));
}

void SetFirstPendingQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                          std::optional<IdxSpan> span) {
  query.SetSQL(FirstPendingText(indexes, span.has_value()));
  query.Parameters() = {agent};
  if (span) {
    query.Parameters().emplace_back(std::in_place_type<int32_t>, span->first);
    query.Parameters().emplace_back(std::in_place_type<int32_t>, span->last);
  }
}

void SetMatchesBeganQuery(TADOQuery& query, const std::string& agent, int32_t first,
                          const std::vector<IdxPair>& after_gaps) {
  query.SetSQL(MatchesBeganText(after_gaps.size()));
  query.Parameters() = {first, agent, first};
  for (const IdxPair& pair : after_gaps) {
    query.Parameters().emplace_back(std::in_place_type<int32_t>, pair.idx);
    query.Parameters().emplace_back(std::in_place_type<int32_t>, pair.before);
  }
}

void SetRowsBeforeQuery(TADOQuery& query, const std::string& agent, const BatchIndexes& indexes,
                        const std::vector<int32_t>& idx) {
  std::string list;
  for (size_t i = 0; i < idx.size(); ++i) list += i == 0 ? "?" : ", ?";
  query.SetSQL(
      "select idx, prev from (select idx, lag(idx) over (order by idx) prev from "
      "player_grade " +
      ForceIndexHint(indexes.agent) +
      "where plgr_agentid = ? and idx between ? and ?) s where idx in (" + list + ") order by idx");
  query.Parameters() = {agent, idx.front(), idx.back()};
  for (int32_t value : idx) query.Parameters().emplace_back(std::in_place_type<int32_t>, value);
}

void SetPendingCountQuery(TADOQuery& query, const std::string& agent) {
  query.SetSQL("select count(*) value from " + PendingRows({}));
  query.Parameters() = {agent};
}

void SetStoredRowsQuery(TADOQuery& query, const std::string& agent, int32_t first, int32_t last) {
  query.SetSQL(kStoredRowsQuery);
  query.Parameters() = {agent, first, last};
}

std::string OwnCommitRead(std::string_view select) {
  return "set statement wsrep_sync_wait = 0 for " + std::string(select);
}

void SetAllStoredQuery(TADOQuery& query, const std::string& agent, int32_t first, int32_t last,
                       bool own_commit) {
  query.SetSQL(own_commit ? OwnCommitRead(kAllStoredQuery) : kAllStoredQuery);
  query.Parameters() = {agent, first, last};
}

void SetTargetOutIdsQuery(TADOQuery& query, const std::string& out_id_hint, int32_t first,
                          int32_t last, bool own_commit) {
  const std::string select = "select out_id value from ct_grade_core " + out_id_hint +
                             "where out_id between ? and ? order by out_id";
  query.SetSQL(own_commit ? OwnCommitRead(select) : select);
  query.Parameters() = {first, last};
}

void SetTargetIsTransactionalQuery(TADOQuery& query) {
  query.SetSQL(kTargetIsTransactionalQuery);
  query.Parameters().clear();
}

void SetInsertGradeRecordsQuery(TADOQuery& query) {
  query.SetSQL(kInsertGradeRecord);
  query.Parameters().clear();
}

ParameterArray GradeRecordSets(std::span<const GradeRecord> records) {
  ParameterArray sets(records.size());
  for (const std::variant<TextField, IntegerField>& field : kInsertFields) {
    if (const TextField* text = std::get_if<TextField>(&field)) {
      sets.AddTexts([&](size_t i) { return std::string_view(records[i].*(*text)); });
    } else {
      const IntegerField integer = std::get<IntegerField>(field);
      sets.AddIntegers([&](size_t i) { return records[i].*integer; });
    }
  }
  return sets;
}

}  // namespace grade_migrate
