/*
 * Collects the flags in one pass and decides after it, so the order of --check, --verify and
 * --full does not matter. An unknown option ends the pass at once, even after --help. Both
 * refusals and requests come back as a CommandLine; nothing is printed here.
 */
#include "driver/command_line.h"

#include <string_view>

namespace grade_migrate {
namespace {

CommandLine Refused(const std::string& why) {
  return {CommandLineRequest::kRefused, "grade-migrate: " + why + "; try 'grade-migrate --help'"};
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  bool check = false;
  bool verify = false;
  bool full = false;
  CommandLineRequest printing = CommandLineRequest::kRun;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument == "--help" || argument == "-h") {
      // Set only while still kRun, so the first one stays: "-h --version" gives kHelp.
      if (printing == CommandLineRequest::kRun) printing = CommandLineRequest::kHelp;
    } else if (argument == "--version") {
      if (printing == CommandLineRequest::kRun) printing = CommandLineRequest::kVersion;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--verify") {
      verify = true;
    } else if (argument == "--full") {
      full = true;
    } else {
      return Refused("unknown option '" + std::string(argument) + "'");
    }
  }
  // Comes before the checks for options that exclude each other, so "--help --check --verify"
  // prints the help.
  if (printing != CommandLineRequest::kRun) return {printing, ""};
  if (check && verify) return Refused("--check and --verify cannot be given together");
  if (full && (check || verify)) {
    return Refused(std::string("--full cannot be given with ") + (check ? "--check" : "--verify"));
  }
  if (check) return {CommandLineRequest::kCheck, ""};
  if (verify) return {CommandLineRequest::kVerify, ""};
  return {CommandLineRequest::kRun, "", full};
}

}  // namespace grade_migrate
