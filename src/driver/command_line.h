// What the command line asks for. The settings are environment variables;
// the arguments only choose what the tool does.
#ifndef GRADE_MIGRATE_DRIVER_COMMAND_LINE_H_
#define GRADE_MIGRATE_DRIVER_COMMAND_LINE_H_

#include <string>

namespace grade_migrate {

enum class CommandLineRequest {
  kRun,      // copy, with the settings of the environment
  kCheck,    // --check: tell whether a run would work, writing nothing
  kVerify,   // --verify: compare the copied rows with what a copy writes
  kHelp,     // --help or -h: print UsageText() and end
  kVersion,  // --version: print VersionText() and end
  kRefused,  // an option the tool does not know, or two that exclude each other
};

struct CommandLine {
  CommandLineRequest request = CommandLineRequest::kRun;
  // For kRefused: the line for standard error, without its line end.
  std::string refusal;
  // For kRun: --full, the run's first look is at all the agent's rows.
  bool full_look = false;
};

// Reads argv[1] to argv[argc - 1] as the usual Linux tools do. An argument
// that begins with "-" is an option: "--help", "-h", "--version", "--check",
// "--verify" and "--full" are the tool's, and any other one is refused,
// whatever else is given. "-" alone and every argument after "--" are
// operands; operands are ignored. --help and --version print and end, the
// first of them counting, whatever else is given; --check and --verify
// together are refused, and so is --full with either, as it changes a copy
// only. Throws nothing but std::bad_alloc.
CommandLine ReadCommandLine(int argc, const char* const* argv);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_COMMAND_LINE_H_
