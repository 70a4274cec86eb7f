// Runs a program to completion with extra environment variables and input,
// collecting its exit status and both outputs.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SUBPROCESS_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SUBPROCESS_H_

#include <map>
#include <string>
#include <vector>

namespace grade_migrate::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Sets each variable of env in this process; an empty value unsets it. For a
// child between fork and exec.
void ApplyEnvironment(const std::map<std::string, std::string>& env);

// Runs argv[0] (searched on PATH) with the current environment plus env
// (an empty value unsets the variable), writing input to its standard input.
// When stdout_path is not empty, standard output goes to that file instead.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = "", const std::string& stdout_path = "");

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SUBPROCESS_H_
