// One run of the built tool, put together step by step: its settings, its
// arguments, where its outputs go, a terminal, a limit on its length. Every
// test runs the tool through it, to the end or in the background.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_TOOL_RUN_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_TOOL_RUN_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_database.h"

namespace grade_migrate::testing {

class ToolRun {
 public:
  // The tool with the test's environment as it is.
  ToolRun() = default;
  // The tool for agent on db: db.ToolEnv's settings under those of Env.
  ToolRun(const TestDatabase& db, std::string agent);

  // Arguments after the program's name.
  ToolRun& Args(std::vector<std::string> args);
  // Runs the tool under a command, as `env -C <dir> strace ...`: the
  // command's words come before the tool's path.
  ToolRun& Under(std::vector<std::string> command);
  // Settings on top of the others, later ones winning; an empty value unsets.
  ToolRun& Env(const std::map<std::string, std::string>& env);
  ToolRun& Input(std::string text);
  ToolRun& Stdout(Stream stream);
  // Standard output and error on one raw terminal of columns.
  ToolRun& OnTerminal(int columns = 200);
  // Run: a run still going after limit is killed and throws.
  ToolRun& Within(std::chrono::milliseconds limit);

  ProcessSpec Spec() const;
  // To the end. Throws std::runtime_error when Within's limit passes first.
  ProcessResult Run() const;
  // In the background.
  std::unique_ptr<Process> Start() const;

 private:
  const TestDatabase* db_ = nullptr;
  std::string agent_;
  std::vector<std::string> command_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  Stream in_ = Stream::Null();
  Stream out_ = Stream::Collected();
  std::optional<std::chrono::milliseconds> limit_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_TOOL_RUN_H_
