// One line of what --check found.
#ifndef GRADE_MIGRATE_INCLUDE_CHECK_LINE_H_
#define GRADE_MIGRATE_INCLUDE_CHECK_LINE_H_

#include <string>

namespace grade_migrate {

// kError: a run would fail. kWarning: a run works, but slower or with rows
// that may fail. kOk: as a run needs it.
enum class CheckSeverity { kOk, kWarning, kError };

struct CheckLine {
  CheckSeverity severity = CheckSeverity::kOk;
  // What was checked, ": " and what was found, e.g. "table player_grade: InnoDB".
  std::string text;

  // The console line: "ok ", "warning " or "error ", then text.
  std::string Line() const {
    switch (severity) {
      case CheckSeverity::kOk:
        return "ok " + text;
      case CheckSeverity::kWarning:
        return "warning " + text;
      case CheckSeverity::kError:
        break;
    }
    return "error " + text;
  }
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_CHECK_LINE_H_
