// Runs a program with its standard output and error on a pseudo-terminal.
#ifndef GRADE_MIGRATE_TESTS_OPERATIONS_TERMINAL_RUN_H_
#define GRADE_MIGRATE_TESTS_OPERATIONS_TERMINAL_RUN_H_

#include <map>
#include <string>
#include <vector>

namespace grade_migrate::testing {

struct TerminalResult {
  int exit_status = -1;  // -1 when killed by a signal
  // Everything the program wrote to the terminal, both outputs in the order
  // written, byte for byte: the terminal is raw (no LF to CR LF mapping).
  std::string written;
};

// Runs argv[0] with the current environment plus env (an empty value unsets a
// variable), standard input empty, and standard output and error on one
// terminal of columns columns. Throws std::runtime_error when the terminal
// or the process cannot be made.
TerminalResult RunOnTerminal(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, int columns = 200);

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_OPERATIONS_TERMINAL_RUN_H_
