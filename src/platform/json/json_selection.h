// What of a JSON document the reader stores.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_SELECTION_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_SELECTION_H_

#include <string_view>

namespace grade_migrate {

// The reader checks the whole text but stores only this path: of a top-level
// object, the first member named member_name (compared byte for byte after
// escapes are decoded); when that member is an array, all its elements, each
// one that is an array stored as an array of its own. Every stored array
// holds its scalar elements in full and its other arrays and objects by kind
// only. Of a top-level array, its elements likewise.
struct JsonSelection {
  std::string_view member_name;  // must outlive the parse
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_SELECTION_H_
