#include "db/check/grants.h"

#include <optional>
#include <vector>

namespace grade_migrate {
namespace {

constexpr const char* kLogin = "select database() db, current_user() login";
constexpr const char* kGrants = "show grants";

// The name at text's start, in backquotes or "*", taken off text; none when
// text starts with neither.
std::optional<std::string> TakeName(std::string_view& text) {
  if (text.starts_with("*")) {
    text.remove_prefix(1);
    return "*";
  }
  if (!text.starts_with("`")) return std::nullopt;
  std::string name;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '`') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '`') {
      name += text[++i];
    } else {
      text.remove_prefix(i + 1);
      return name;
    }
  }
  return std::nullopt;
}

// Whether text matches pattern as LIKE does, the way a database name of a
// grant matches: "%" any run, "_" one character, "\" the next one as it is.
bool Like(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '%') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (Like(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] == '\\' && pattern.size() > 1) {
    return pattern[1] == text[0] && Like(pattern.substr(2), text.substr(1));
  }
  return (pattern[0] == '_' || pattern[0] == text[0]) && Like(pattern.substr(1), text.substr(1));
}

// The privileges of a grant's list, split at the commas outside a list of
// columns: "SELECT (a, b), INSERT".
std::vector<std::string_view> Privileges(std::string_view list) {
  std::vector<std::string_view> privileges;
  int depth = 0;
  size_t begin = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ',') {
      depth += list[i] == '(' ? 1 : list[i] == ')' ? -1 : 0;
      continue;
    }
    if (depth != 0) continue;
    std::string_view privilege = list.substr(begin, i - begin);
    while (privilege.starts_with(' ')) privilege.remove_prefix(1);
    privileges.push_back(privilege);
    begin = i + 1;
  }
  return privileges;
}

}  // namespace

bool GrantGives(std::string_view grant, std::string_view privilege, std::string_view database,
                std::string_view table) {
  constexpr std::string_view kGrant = "GRANT ", kOn = " ON ";
  const size_t on = grant.find(kOn);
  if (!grant.starts_with(kGrant) || on == std::string_view::npos) return false;
  bool gives = false;
  for (std::string_view given : Privileges(grant.substr(kGrant.size(), on - kGrant.size()))) {
    gives = gives || given == privilege || given == "ALL PRIVILEGES";
  }
  std::string_view target = grant.substr(on + kOn.size());
  const std::optional<std::string> db = TakeName(target);
  if (!gives || !db || !target.starts_with(".")) return false;
  target.remove_prefix(1);
  const std::optional<std::string> name = TakeName(target);
  return name && target.starts_with(" TO ") && (*db == "*" || Like(*db, database)) &&
         (*name == "*" || *name == table);
}

bool Granted(TADOQuery& query, std::string_view privilege, std::string_view table) {
  query.SetSQL(kLogin);
  query.Parameters().clear();
  query.Open();
  const std::string database = query.FieldByName("db").AsString();
  const std::string column = "Grants for " + query.FieldByName("login").AsString();
  query.SetSQL(kGrants);
  for (query.Open(); !query.Eof(); query.Next()) {
    if (GrantGives(query.FieldByName(column).AsString(), privilege, database, table)) return true;
  }
  return false;
}

}  // namespace grade_migrate
