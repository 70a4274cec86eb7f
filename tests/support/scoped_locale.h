// Switches the process's locale for one test and restores it after.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOCALE_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOCALE_H_

#include <clocale>
#include <string>

namespace grade_migrate::testing {

// Why a test that needs the Finnish locale, whose time separator is ".", skips.
constexpr char kFinnishMissing[] =
    "locale fi_FI.UTF-8 is not installed; the test script creates it with "
    "`localedef -i fi_FI -f UTF-8 fi_FI.UTF-8`";

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    switched_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  // False when the locale is not installed; the old one then stays.
  bool switched() const { return switched_; }

 private:
  std::string saved_;
  bool switched_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SCOPED_LOCALE_H_
