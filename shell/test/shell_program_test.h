#ifndef SHELL_TEST_SHELL_PROGRAM_TEST_H_
#define SHELL_TEST_SHELL_PROGRAM_TEST_H_

// What the end-to-end tests of the shell share (shell_*_test.cpp). They run the built shell as
// a user would: the real program, which registers no module, and a test build of it with a few
// modules (see test_shell.cpp): "echo" writes its argument, "quit" ends the loop, "bye" writes
// and ends it, "cin" and "fgets" read the next line, and "exhaust" runs out of memory, "echoed"
// writes, and "alarm" sets a timer whose signal interrupts the next read.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "printable.h"
#include "process.h"
#include "sanitized.h"
#include "terminal_session.h"

namespace shell_test {

using namespace testsupport;

#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
inline constexpr bool kLineEditing = true;
#else
inline constexpr bool kLineEditing = false;
#endif

// Skips the test in a build without the editor, where what it tests is not there.
#define SKIP_WITHOUT_LINE_EDITING()                                                    \
  do {                                                                                 \
    if (!::shell_test::kLineEditing) {                                                 \
      GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)"; \
    }                                                                                  \
  } while (false)

// The report of `line` as the shell writes it, for lines of plain bytes.
inline std::string reportOf(const std::string& plainLine) {
  return "shell: no module named '" + plainLine + "'\n";
}

// A test's name from a case's words: "Ctrl-U kills back" gives CtrlUKillsBack.
std::string caseName(const std::string& words);
// The same for a parameterised test whose cases have a `name`.
template <typename Case>
std::string nameOfCase(const ::testing::TestParamInfo<Case>& param) {
  return caseName(param.param.name);
}

// A session with the test shell at a terminal: its steps, and how it must end.
struct TerminalCase {
  std::string name;
  bool editing;  // TERM names a real terminal, so that the editor reads the lines
  std::vector<Step> steps;
  std::string errors;
  std::string outputEnd;                      // how the whole output ends
  const char* terminalType = nullptr;         // TERM, where it is not the one `editing` chooses
  std::vector<std::string> environment = {};  // more settings for the shell
  std::string neverShown = {};                // what the output must not hold anywhere
};

// Names the case in test listings and failure messages.
inline void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

// Runs the test shell at a terminal (or, without `terminal`, on pipes) through `c`'s steps,
// each keystroke as the terminal sends it, and checks its exit status 0, its errors and the end
// of its output.
void runAtTerminal(const TerminalCase& c, bool terminal = true);

}  // namespace shell_test

#endif  // SHELL_TEST_SHELL_PROGRAM_TEST_H_
