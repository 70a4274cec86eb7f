// A read JSON object: the members that the document's selection stored.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_OBJECT_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_OBJECT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json_base_object.h"
#include "platform/json/json_data_value.h"
#include "platform/json/json_data_value_helper.h"

namespace grade_migrate {

class TJsonObject final : public TJsonBaseObject {
 public:
  TJsonObject() = default;

  // The first stored member named name, compared byte for byte; a helper of
  // kind jdtNone when there is none. The helper refers into this object.
  // Never throws.
  TJsonDataValueHelper GetValue(std::string_view name) const noexcept;

 private:
  friend class JsonParser;  // fills members_ while reading

  std::vector<std::pair<std::string, TJsonDataValue>> members_;
};

// The cast of a read document to TJsonObject, testing its class: nullptr
// stays nullptr and an object passes (not owned: it stays document's). Throws
// EInvalidCast "Invalid class typecast" for any other document.
const TJsonObject* AsJsonObject(const TJsonBaseObject* document);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_OBJECT_H_
