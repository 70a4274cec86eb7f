// The common base of a read JSON document: a TJsonObject or a TJsonArray.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_BASE_OBJECT_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_BASE_OBJECT_H_

#include <memory>
#include <string_view>

#include "platform/json/json_selection.h"

namespace grade_migrate {

class TJsonBaseObject {
 public:
  virtual ~TJsonBaseObject() = default;
  TJsonBaseObject(const TJsonBaseObject&) = delete;
  TJsonBaseObject& operator=(const TJsonBaseObject&) = delete;

  // Reads text (UTF-8, up to its first U+0000) in full and returns the
  // caller-owned document, keeping of it what selection names: nullptr when
  // the text is empty or only blanks (U+0001 to U+0020), a TJsonArray when
  // its first other character is "[", a TJsonObject otherwise. Nesting depth
  // is limited only by memory. Throws EJsonParserException for malformed
  // text; the text may be released once this returns.
  static std::unique_ptr<TJsonBaseObject> Parse(std::string_view text,
                                                const JsonSelection& selection);

 protected:
  TJsonBaseObject() = default;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_BASE_OBJECT_H_
