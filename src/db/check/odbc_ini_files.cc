#include "db/check/odbc_ini_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace grade_migrate {
namespace {

// The value of the environment variable name; empty when it is unset.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// unixODBC asks the password database, not HOME.
std::string UserFile() {
  const passwd* user = getpwuid(getuid());
  return std::string(user != nullptr ? user->pw_dir : "") + "/.odbc.ini";
}

std::string FileText(const std::string& path, const std::string& origin) {
  std::error_code error;
  const bool found = std::filesystem::exists(path, error);
  return path + " (" + origin + (found ? ")" : ", no such file)");
}

}  // namespace

std::string OdbcIniFilesText() {
  const std::string odbcini = Environment("ODBCINI");
  const std::string sysini = Environment("ODBCSYSINI");
  return (odbcini.empty() ? FileText(UserFile(), "the user's") : FileText(odbcini, "ODBCINI")) +
         " and " +
         FileText((sysini.empty() ? "/etc" : sysini) + "/odbc.ini",
                  sysini.empty() ? "the system's" : "ODBCSYSINI");
}

}  // namespace grade_migrate
