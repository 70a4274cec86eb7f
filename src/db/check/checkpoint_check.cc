#include "db/check/checkpoint_check.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "db/check/grants.h"
#include "db/copy/copy_queries.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

constexpr const char* kTable = "grade_migrate_checkpoint";
constexpr const char* kSubject = "checkpoint: ";

constexpr const char* kReadCheckpoint =
    "select below_idx, date_format(full_look_at, '%Y-%m-%d %H:%i:%s') last, "
    "full_look_at is null or full_look_at <= now(6) - interval ? second due "
    "from grade_migrate_checkpoint where checkpoint_key = ?";

constexpr const char* kLogin = "select database() db, current_user() login";

// A statement of each kind that a run sends to the table, for EXPLAIN,
// which asks for its privilege and runs nothing.
constexpr std::pair<const char*, const char*> kTrials[] = {
    {"SELECT",
     "select below_idx, full_look_at from grade_migrate_checkpoint where "
     "checkpoint_key = ''"},
    {"INSERT",
     "insert into grade_migrate_checkpoint (checkpoint_key, agent, below_idx, "
     "full_look_at) values ('', '', 0, null)"},
    {"UPDATE", "update grade_migrate_checkpoint set below_idx = 0 where checkpoint_key = ''"},
};

// What keeps a run from keeping the checkpoint in the table.
struct TableNeeds {
  bool exists = true;
  bool creatable = true;                // matters only where it does not exist
  std::vector<std::string> privileges;  // those lacking
  std::string refusal;                  // the server's, for another cause
};

bool Met(const TableNeeds& needs) {
  return (needs.exists || needs.creatable) && needs.privileges.empty() && needs.refusal.empty();
}

// A table that is missing is judged by the login's grants, as EXPLAIN of a
// statement on it fails for its absence first.
TableNeeds ReadNeeds(TADOQuery& query) {
  TableNeeds needs;
  for (const auto& [privilege, statement] : kTrials) {
    try {
      query.SetSQL(std::string("explain ") + statement);
      query.Parameters().clear();
      query.Open();
    } catch (const EOleException& failure) {
      if (failure.sql_state() == "42S02") {
        needs = {false, Granted(query, "CREATE", kTable), {}, {}};
        break;
      }
      if (std::string_view(failure.what()).find("command denied") == std::string_view::npos) {
        needs.refusal = failure.what();
      } else {
        needs.privileges.push_back(privilege);
      }
    }
  }
  if (needs.exists) return needs;
  for (const auto& [privilege, statement] : kTrials) {
    if (!Granted(query, privilege, kTable)) needs.privileges.push_back(privilege);
  }
  return needs;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

std::string Quoted(const std::string& text, char quote) {
  std::string quoted(1, quote);
  for (char c : text) quoted += c == quote ? std::string(2, c) : std::string(1, c);
  return quoted + quote;
}

// The grant of the privileges lacking to the login, on the table of the
// connection's database.
std::string GrantStatement(TADOQuery& query, const std::vector<std::string>& privileges) {
  query.SetSQL(kLogin);
  query.Parameters().clear();
  query.Open();
  const std::string login = query.FieldByName("login").AsString();
  const size_t at = login.rfind('@');
  return "GRANT " + Joined(privileges, ", ") + " ON " +
         Quoted(query.FieldByName("db").AsString(), '`') + "." + kTable + " TO " +
         Quoted(login.substr(0, at), '\'') + "@" + Quoted(login.substr(at + 1), '\'');
}

// What is lacking, and the mend of it, for the warning.
std::pair<std::string, std::string> Fault(TADOQuery& query, const TableNeeds& needs) {
  std::vector<std::string> what, mend;
  if (!needs.exists && !needs.creatable) {
    what.push_back("missing, and the login may not create it");
    mend.push_back("create it from sql/schema.sql");
  }
  if (!needs.privileges.empty()) {
    what.push_back("no " + Joined(needs.privileges, ", ") +
                   (needs.privileges.size() > 1 ? " privileges" : " privilege"));
    mend.push_back("grant with: " + GrantStatement(query, needs.privileges));
  }
  if (!needs.refusal.empty()) what.push_back(needs.refusal);
  return {Joined(what, "; "), Joined(mend, "; ")};
}

std::optional<std::string> IndexName(TADOQuery& query, void (*set)(TADOQuery&)) {
  set(query);
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  return query.FieldByName("value").AsString();
}

std::string DurationText(std::chrono::steady_clock::duration elapsed) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 10000 ? std::to_string(ms) + " ms" : std::to_string((ms + 500) / 1000) + " s";
}

// The time of the look that a run makes at all the agent's rows for the
// first pending one: the agent's span, then the first pending row in it
// through the indexes a run reads, here as one query where a run splits it
// over its connections.
std::string FullLookTime(TADOQuery& query, const std::string& agent) {
  const BatchIndexes indexes{IndexName(query, SetAgentIndexQuery),
                             IndexName(query, SetOutIdIndexQuery)};
  const auto start = std::chrono::steady_clock::now();
  SetAgentSpanQuery(query, agent, std::nullopt);
  query.Open();
  if (!query.IsEmpty()) {
    const int64_t first = query.FieldByName("first").AsLargeInt();
    const int64_t last = query.FieldByName("last").AsLargeInt();
    std::optional<IdxSpan> span;
    if (std::in_range<int32_t>(first) && std::in_range<int32_t>(last)) {
      span = IdxSpan{static_cast<int32_t>(first), static_cast<int32_t>(last)};
    }
    SetFirstPendingQuery(query, agent, indexes, span);
    query.Open();
  }
  return DurationText(std::chrono::steady_clock::now() - start);
}

// "1h" for an hour: the largest unit that divides it.
std::string IntervalText(std::chrono::seconds every) {
  constexpr std::pair<char, int64_t> kUnits[] = {{'d', 86400}, {'h', 3600}, {'m', 60}};
  for (const auto& [unit, seconds] : kUnits) {
    if (every.count() % seconds == 0) return std::to_string(every.count() / seconds) + unit;
  }
  return std::to_string(every.count()) + "s";
}

// The text of a checkpoint that the table holds for key; none when it holds
// none.
std::optional<std::string> KeptText(TADOQuery& query, const MigrationSettings& settings,
                                    const std::string& key, const std::string& look) {
  query.SetSQL(kReadCheckpoint);
  query.Parameters() = {std::to_string(settings.full_look_every.count()), key};
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  const TField& last = query.FieldByName("last");
  std::string text = std::string("kept in ") + kTable + " at idx " +
                     std::to_string(query.FieldByName("below_idx").AsLargeInt()) +
                     " (full look every " + IntervalText(settings.full_look_every) + ", last " +
                     (last.IsNull() ? "none" : last.AsString()) + ")";
  if (query.FieldByName("due").AsInteger() == 0) return text;
  return text + ": a full look is due, the next run looks at " + look;
}

}  // namespace

CheckLine CheckpointLine(TADOQuery& query, const MigrationSettings& settings,
                         const std::string& key, int32_t rows) {
  const std::string look = "all " + std::to_string(rows) + " of the agent's rows, " +
                           FullLookTime(query, settings.agent_identifier) + " here";
  const std::string subject = kSubject;
  if (settings.full_look_every.count() == 0) {
    return {CheckSeverity::kOk,
            subject + "none kept (GRADE_MIGRATE_FULL_LOOK_EVERY is 0): every run looks at " + look};
  }
  const TableNeeds needs = ReadNeeds(query);
  if (!Met(needs)) {
    const auto [what, mend] = Fault(query, needs);
    return {CheckSeverity::kWarning, subject + "cannot be kept in " + kTable + " (" + what +
                                         "): every run looks at " + look +
                                         (mend.empty() ? "" : "; " + mend)};
  }
  if (needs.exists) {
    if (std::optional<std::string> kept = KeptText(query, settings, key, look)) {
      return {CheckSeverity::kOk, subject + *kept};
    }
  }
  return {CheckSeverity::kOk, subject + "kept in " + kTable +
                                  (needs.exists ? "" : ", which the first run creates") +
                                  ", none yet: the first run looks at " + look};
}

}  // namespace grade_migrate
