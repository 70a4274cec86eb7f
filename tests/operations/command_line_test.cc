// The command line: the options, operands, and what is refused.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace grade_migrate {
namespace {

// --help and --version win even over --check with --verify, a pair that is refused when given by
// itself. Repeating an option changes nothing, and "--" turns later options into operands, so
// "--verify -- --check" is no conflict.
TEST(ReadCommandLineTest, TakesTheToolsOptionsAndIgnoresOperands) {
  struct Case {
    // Without the program name, which the loop puts in front as argv[0].
    std::vector<const char*> arguments;
    CommandLineRequest request;
  } cases[] = {
      {{}, CommandLineRequest::kRun},
      {{"--help"}, CommandLineRequest::kHelp},
      {{"-h"}, CommandLineRequest::kHelp},
      {{"--version"}, CommandLineRequest::kVersion},
      {{"--check"}, CommandLineRequest::kCheck},
      {{"--verify"}, CommandLineRequest::kVerify},
      {{"--check", "--check"}, CommandLineRequest::kCheck},
      // The first of --help and --version counts, over everything else.
      {{"copy", "--version", "--help"}, CommandLineRequest::kVersion},
      {{"--check", "-h", "--version"}, CommandLineRequest::kHelp},
      {{"--check", "--verify", "--version"}, CommandLineRequest::kVersion},
      // Operands: "-" alone, anything not led by "-", everything after "--".
      {{"copy", "-", "", "version"}, CommandLineRequest::kRun},
      {{"--", "--dry-run", "-x"}, CommandLineRequest::kRun},
      {{"--verify", "--", "--check"}, CommandLineRequest::kVerify},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"grade-migrate"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const CommandLine command = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.request, c.request) << ::testing::PrintToString(c.arguments);
    // An accepted command line leaves the refusal empty, so the text and the request must agree.
    EXPECT_EQ(command.refusal, "");
  }
}

// --full is a flag beside the request and not a request of its own: the request stays kRun, and
// full_look alone carries the choice.
TEST(ReadCommandLineTest, FullAsksTheRunsFirstLookToTakeAllRows) {
  for (const std::vector<const char*>& arguments :
       std::vector<std::vector<const char*>>{{"--full"}, {"--full", "--full"}, {"x", "--full"}}) {
    std::vector<const char*> argv = {"grade-migrate"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandLine command = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.request, CommandLineRequest::kRun);
    EXPECT_TRUE(command.full_look) << ::testing::PrintToString(arguments);
  }
  // After "--" the same word is an operand, so the flag must stay off. The count of 3 includes the
  // program name.
  const char* plain[] = {"grade-migrate", "--", "--full"};
  EXPECT_FALSE(ReadCommandLine(3, plain).full_look);
}

// An unknown option outranks --help: "--help -x" is refused, though --help would override a mere
// conflict between known options. The whole argument is matched and named, so "-hv" is not read as
// -h with something after it, and "--check=yes" is not taken for --check.
TEST(ReadCommandLineTest, RefusesAnOptionItDoesNotKnowWhateverElseIsGiven) {
  struct Case {
    std::vector<const char*> arguments;
    // The complete message, compared exactly. For a conflict with --full the wording does not
    // follow the order of the arguments: --full is named first both in "--full --check" and in
    // "--verify --full".
    const char* refusal;
  } cases[] = {
      {{"--dry-run"}, "grade-migrate: unknown option '--dry-run'; try 'grade-migrate --help'"},
      {{"--help", "-x"}, "grade-migrate: unknown option '-x'; try 'grade-migrate --help'"},
      {{"copy", "--verify", "--checks"},
       "grade-migrate: unknown option '--checks'; try 'grade-migrate --help'"},
      // No abbreviations, no values, no other spellings.
      {{"--ver"}, "grade-migrate: unknown option '--ver'; try 'grade-migrate --help'"},
      {{"--check=yes"}, "grade-migrate: unknown option '--check=yes'; try 'grade-migrate --help'"},
      {{"-help"}, "grade-migrate: unknown option '-help'; try 'grade-migrate --help'"},
      {{"--HELP"}, "grade-migrate: unknown option '--HELP'; try 'grade-migrate --help'"},
      {{"-hv"}, "grade-migrate: unknown option '-hv'; try 'grade-migrate --help'"},
      {{"-V"}, "grade-migrate: unknown option '-V'; try 'grade-migrate --help'"},
      {{"---"}, "grade-migrate: unknown option '---'; try 'grade-migrate --help'"},
      {{"--check", "--verify"},
       "grade-migrate: --check and --verify cannot be given together; try 'grade-migrate "
       "--help'"},
      {{"--full", "--check"},
       "grade-migrate: --full cannot be given with --check; try 'grade-migrate --help'"},
      {{"--verify", "--full"},
       "grade-migrate: --full cannot be given with --verify; try 'grade-migrate --help'"},
      {{"--full=yes"}, "grade-migrate: unknown option '--full=yes'; try 'grade-migrate --help'"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"grade-migrate"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const CommandLine command = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    // Callers can tell a refusal from the request alone; the text compared next is what explains
    // it to the user.
    EXPECT_EQ(command.request, CommandLineRequest::kRefused)
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(command.refusal, c.refusal);
  }
}

}  // namespace
}  // namespace grade_migrate
