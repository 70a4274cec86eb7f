// Helpers of the tests of --check and --verify: runs of the tool with an
// option, logins of their own, and what a test database holds.
#ifndef GRADE_MIGRATE_TESTS_INTEGRATION_INSPECTION_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_INTEGRATION_INSPECTION_FIXTURES_H_

#include <map>
#include <string>
#include <vector>

#include "integration/grade_fixtures.h"

namespace grade_migrate::testing {

// The built tool with option for agent on db; env as RunTool's.
inline ProcessResult RunWithOption(const TestDatabase& db, const std::string& option,
                                   std::map<std::string, std::string> env = {},
                                   const std::string& agent = kAgent) {
  env.try_emplace("GRADE_MIGRATE_AGENT", agent);
  env.try_emplace("GRADE_MIGRATE_DATABASE", db.name());
  return RunProcess({GM_TOOL_PATH, option}, env);
}

// A login of its own with grants on db (statements with "<user>" standing
// for the login and "<db>" for the database), dropped at the end.
class ScopedLogin {
 public:
  static constexpr const char* kPassword = "Login-Pw-3f9a";

  ScopedLogin(const TestDatabase& db, const std::string& name,
              const std::vector<std::string>& grants)
      : db_(db), user_(name + "_" + db.name().substr(8)) {
    for (const char* host : {"%", "localhost"}) {
      const std::string login = SqlText(user_) + "@'" + host + "'";
      std::string sql = "create user " + login + " identified by " + SqlText(kPassword) + ";";
      for (std::string grant : grants) {
        for (size_t at; (at = grant.find("<user>")) != std::string::npos;) {
          grant.replace(at, 6, login);
        }
        for (size_t at; (at = grant.find("<db>")) != std::string::npos;) {
          grant.replace(at, 4, db.name());
        }
        sql += grant + ";";
      }
      db.Query(sql);
    }
  }
  ~ScopedLogin() {
    db_.Query("drop user " + SqlText(user_) + "@'%'; drop user " + SqlText(user_) + "@'localhost'");
  }
  ScopedLogin(const ScopedLogin&) = delete;
  ScopedLogin& operator=(const ScopedLogin&) = delete;

  // The settings that log in with it.
  std::map<std::string, std::string> Env() const {
    return {{"GRADE_MIGRATE_UID", user_}, {"GRADE_MIGRATE_PWD", kPassword}};
  }

 private:
  const TestDatabase& db_;
  std::string user_;
};

// Everything both tables hold, as one checksum each: a test compares them
// before and after a run that must write nothing.
inline Rows TableChecksums(const TestDatabase& db) {
  return db.Query("checksum table player_grade, ct_grade_core extended");
}

// The idx of the agent's rows, in order.
inline std::vector<std::string> AgentIdx(const TestDatabase& db,
                                         const std::string& agent = kAgent) {
  std::vector<std::string> idx;
  for (const auto& row : db.Query("select idx from player_grade where plgr_agentid = " +
                                  SqlText(agent) + " order by idx")) {
    idx.push_back(row.at(0));
  }
  return idx;
}

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_INTEGRATION_INSPECTION_FIXTURES_H_
