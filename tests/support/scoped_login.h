// A login of a test's own on its database, dropped at the end.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOGIN_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOGIN_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_database.h"

namespace grade_migrate::testing {

// A login of its own with grants on db (statements with "<user>" standing
// for the login and "<db>" for the database), dropped at the end.
class ScopedLogin {
 public:
  static constexpr const char* kPassword = "Login-Pw-3f9a";

  // The login is name + "_" + a part of db's name, unique to the test.
  ScopedLogin(const TestDatabase& db, const std::string& name,
              const std::vector<std::string>& grants, std::string password = kPassword)
      : db_(db), user_(name + "_" + db.name().substr(8)), password_(std::move(password)) {
    for (const char* host : {"%", "localhost"}) {
      const std::string login = SqlText(user_) + "@'" + host + "'";
      std::string sql = "create user " + login + " identified by " + SqlText(password_) + ";";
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
    return {{"GRADE_MIGRATE_UID", user_}, {"GRADE_MIGRATE_PWD", password_}};
  }
  const std::string& user() const { return user_; }

 private:
  const TestDatabase& db_;
  std::string user_;
  std::string password_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOGIN_H_
