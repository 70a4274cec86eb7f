#include "db/agent_lock.h"

namespace grade_migrate {
namespace {

// The name is the tool's, the session's database and the agent; the
// database's length keeps the name unambiguous, as both parts may hold any
// character. A name longer than the 64 characters MySQL allows is replaced by
// its SHA-256 in hexadecimal, 64 characters. The database's name comes in
// utf8mb3; an agent with characters beyond it needs utf8mb4.
constexpr std::string_view kLockName =
    " value from (select if(char_length(n) > 64, sha2(n, 256), n) name "
    "from (select concat('grade-migrate:', char_length(d), ':', d, ':', ?) n "
    "from (select convert(coalesce(database(), '') using utf8mb4) d) s) t) u";

}  // namespace

std::string AgentLockQuery(std::string_view expression) {
  return "select " + std::string(expression) + std::string(kLockName);
}

}  // namespace grade_migrate
