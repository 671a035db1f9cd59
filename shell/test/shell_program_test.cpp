/*
 * Builds test names from case descriptions and plays one scripted shell session, checking its end
 * only if every step succeeded.
 */
#include "shell_program_test.h"

#include <cctype>

namespace shell_test {

std::string caseName(const std::string& words) {
  std::string name;
  bool upper = true;
  for (const char c : words) {
    // Without the cast, a negative char would be undefined behaviour in isalnum and toupper.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

void runAtTerminal(const TerminalCase& c, bool terminal) {
  SCOPED_TRACE(c.name);
  const std::string type = c.terminalType != nullptr ? c.terminalType
                           : c.editing               ? "xterm"
                                                     : "dumb";
  TerminalSession shell({TEST_SHELL_PROGRAM}, type, c.environment, terminal);
  if (terminal) {
    ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  }
  typeSteps(shell, c.steps, "$: ");
  // A fatal failure in typeSteps returns only from typeSteps, so it has to be passed on here.
  if (::testing::Test::HasFatalFailure()) {
    return;
  }
  const auto result = shell.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
  EXPECT_EQ(printable(result.errors), printable(c.errors));
  const std::string& output = result.output;
  // Size goes first: 2 bytes of output against an end of 3 would wrap the unsigned difference, and
  // compare would throw.
  EXPECT_TRUE(output.size() >= c.outputEnd.size() &&
              output.compare(output.size() - c.outputEnd.size(), c.outputEnd.size(), c.outputEnd) ==
                  0)
      << printable(output);
  // An empty string is found at 0, so the check would fail.
  if (!c.neverShown.empty()) {
    EXPECT_EQ(output.find(c.neverShown), std::string::npos) << printable(output);
  }
}

}  // namespace shell_test
