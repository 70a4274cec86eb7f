// Signals sent to a run of the tool, as an operator or systemd sends them.
#ifndef GRADE_MIGRATE_TESTS_OPERATIONS_SIGNALS_H_
#define GRADE_MIGRATE_TESTS_OPERATIONS_SIGNALS_H_

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>

#include "integration/fault_fixtures.h"

namespace grade_migrate::testing {

// Whether signal, sent to the process pid, waits there to be taken.
inline bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
  }
  return false;
}

// Sends signal to the tool twice, the second once the tool has taken the
// first: the first asks it to stop, the second ends it at once. False when
// a signal could not be sent or the first was not taken.
inline bool SignalTwice(Process& tool, int signal) {
  return tool.Signal(signal) &&
         WaitUntil([&] { return !SignalPending(tool.pid(), signal); }, std::chrono::seconds(60)) &&
         tool.Signal(signal);
}

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_OPERATIONS_SIGNALS_H_
