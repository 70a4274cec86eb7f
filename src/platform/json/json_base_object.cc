/*
 * Runs a temporary JsonParser over the text, so the parser itself is gone once the document is
 * returned.
 */
#include "platform/json/json_base_object.h"

#include "platform/json/json_parser.h"

namespace grade_migrate {

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(std::string_view text,
                                                        const JsonSelection& selection) {
  return JsonParser(text, selection).Parse();
}

}  // namespace grade_migrate
