/*
 * Collects the parts of a tool run through chained setters, each returning the same object. Spec
 * assembles them, and both Run and Start build their process from it.
 */
#include "support/tool_run.h"

#include <stdexcept>
#include <utility>

namespace grade_migrate::testing {

// Only the address of db is kept, and Spec reads through it later, so db must outlive this
// object's last run.
ToolRun::ToolRun(const TestDatabase& db, std::string agent) : db_(&db), agent_(std::move(agent)) {}

ToolRun& ToolRun::Args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

ToolRun& ToolRun::Under(std::vector<std::string> command) {
  command_ = std::move(command);
  return *this;
}

ToolRun& ToolRun::Env(const std::map<std::string, std::string>& env) {
  // Assignment replaces earlier values, and ToolEnv in turn lets these win over its own.
  for (const auto& [name, value] : env) env_[name] = value;
  return *this;
}

ToolRun& ToolRun::Input(std::string text) {
  in_ = Stream::Text(std::move(text));
  return *this;
}

ToolRun& ToolRun::Stdout(Stream stream) {
  out_ = std::move(stream);
  return *this;
}

ToolRun& ToolRun::OnTerminal(int columns) { return Stdout(Stream::Terminal(columns)); }

ToolRun& ToolRun::Within(std::chrono::milliseconds limit) {
  limit_ = limit;
  return *this;
}

ProcessSpec ToolRun::Spec() const {
  ProcessSpec spec;
  spec.argv = command_;
  spec.argv.push_back(GM_TOOL_PATH);
  spec.argv.insert(spec.argv.end(), args_.begin(), args_.end());
  // Without a database, agent_ is not used and only the settings from Env are passed.
  spec.env = db_ != nullptr ? db_->ToolEnv(agent_, env_) : env_;
  spec.in = in_;
  spec.out = out_;
  return spec;
}

ProcessResult ToolRun::Run() const {
  Process run(Spec());
  // With no limit set, this waits for as long as the run takes.
  if (!limit_) return run.Wait();
  std::optional<ProcessResult> result = run.WaitFor(*limit_);
  if (!result) {
    throw std::runtime_error("the run did not end within " + std::to_string(limit_->count()) +
                             " ms; killed");
  }
  return *std::move(result);
}

std::unique_ptr<Process> ToolRun::Start() const { return std::make_unique<Process>(Spec()); }

}  // namespace grade_migrate::testing
