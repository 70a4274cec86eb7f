/*
 * Finds a member by scanning in stored order, so the first of equal names wins, and casts
 * documents by run-time class, keeping a null document apart from one of the wrong class.
 */
#include "platform/json/json_object.h"

#include "platform/exceptions.h"

namespace grade_migrate {

TJsonDataValueHelper TJsonObject::GetValue(std::string_view name) const noexcept {
  for (const auto& [member_name, value] : members_) {
    if (member_name == name) return TJsonDataValueHelper(&value);
  }
  return TJsonDataValueHelper(nullptr);
}

const TJsonObject* AsJsonObject(const TJsonBaseObject* document) {
  if (document == nullptr) return nullptr;
  const auto* object = dynamic_cast<const TJsonObject*>(document);
  if (object == nullptr) throw EInvalidCast("Invalid class typecast");
  return object;
}

}  // namespace grade_migrate
