// Signals at the shell: while a line is edited and while a handler runs, a stop and a
// continue, reads and writes that a handled signal interrupts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "proc.h"
#include "shell_program_test.h"

namespace shell_test {
namespace {

// Signals while a line is edited or a handler runs: a signal at its default action puts the
// terminal back and then ends the shell by that signal, at the first line or a later one, and
// reaches no other process; one that the program handles itself is left to its handler; while
// a handler runs, Ctrl-C ends the shell. The interpreter outlives the shell and shows its
// status and the terminal's settings.
struct SignalCase {
  std::string name;
  const char* trap;  // what the interpreter traps, so that it outlives a signal to its group
  std::vector<Step> before;
  int signal;  // sent after `before`; 0 for none
  bool toTheGroup;
  std::vector<Step> after;  // the last one shows the shell's status
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

std::vector<SignalCase> signalCases() {
  return {
      {"SIGTERM while editing", "TERM", {{"ech", "ech"}}, SIGTERM, true, {{"", "status 143"}}},
      {"SIGTERM while editing a second line",
       "TERM",
       {{"echo\r", "sdf\r\n$: "}, {"ech", "ech"}},
       SIGTERM,
       true,
       {{"", "status 143"}}},
      {"SIGHUP while editing", "HUP", {{"ech", "ech"}}, SIGHUP, true, {{"", "status 129"}}},
      {"SIGTERM to the shell alone reaches no other process",
       nullptr,
       {{"ech", "ech"}},
       SIGTERM,
       false,
       {{"", "status 143"}}},
      {"SIGTERM that the program handles itself",
       nullptr,
       {{"trapterm\r", "trapped\r\n$: "}, {"ech", "ech"}},
       SIGTERM,
       false,
       {{"", "caught TERM"}, {"o\r", "sdf\r\n$: "}, {"\x04", "status 0"}}},
      {"Ctrl-C while a handler runs",
       "INT",
       {{"echo\r", "sdf\r\n$: "}, {"cin\r", "cin\r\n"}},
       0,
       false,
       {{"\x03", "status 130"}}},
  };
}

class ShellSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ShellSignalTest, SignalsWhileEditingOrInAHandler) {
  SKIP_WITHOUT_LINE_EDITING();
  const SignalCase& c = GetParam();
  const std::string trap = c.trap != nullptr ? std::string("trap : ") + c.trap + "; " : "";
  TerminalSession shell(
      {"/bin/sh", "-c", trap + "\"$0\"; echo \"status $?\"; stty -a", TEST_SHELL_PROGRAM});
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  for (const Step& step : c.before) {
    ASSERT_TRUE(shell.type(step.keys, step.shown))
        << "after " << printable(step.keys) << ": " << shell.screen();
  }
  if (c.signal != 0) {
    pid_t target = -shell.process().processGroup();
    if (!c.toTheGroup) {
      const std::vector<pid_t> children = childrenOf(shell.process().pid());
      ASSERT_EQ(children.size(), 1u) << "the interpreter runs the shell";
      target = children.front();
    }
    ASSERT_EQ(::kill(target, c.signal), 0);
  }
  for (const Step& step : c.after) {
    ASSERT_TRUE(shell.type(step.keys, step.shown))
        << "after " << printable(step.keys) << ": " << shell.screen();
  }
  const auto result = shell.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << "the interpreter ran to its end";
  const std::string settings = result.output.substr(result.output.find("status "));
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << printable(settings);
  EXPECT_NE(settings.find(" echo "), std::string::npos) << printable(settings);
}

INSTANTIATE_TEST_SUITE_P(Signals, ShellSignalTest, ::testing::ValuesIn(signalCases()),
                         nameOfCase<SignalCase>);

// Ctrl-Z at the editor under a shell with job control: the terminal is put back while the
// shell is stopped, and after fg the line is drawn again and editing goes on, as often as the
// user stops it.
TEST(ShellSignalsTest, StoppedAndContinuedTwiceWhileEditing) {
  SKIP_WITHOUT_LINE_EDITING();
  // dash writes its prompt to standard error: here the terminal.
  TerminalSession jobs({"/bin/dash", "-c", "exec /bin/dash -i 2>&1"}, "xterm",
                       {"PS1=dash> ", "ENV="});
  const auto typeAndSee = [&](const std::string& typed, std::vector<std::string> shown) {
    jobs.type(typed);
    for (const std::string& text : shown) {
      if (!jobs.waitFor(text)) {
        return false;
      }
    }
    return true;
  };
  const auto output = [&] { return printable(jobs.process().output().substr(0, 2000)); };
  ASSERT_TRUE(typeAndSee("", {"dash> "})) << output();
  ASSERT_TRUE(typeAndSee(std::string(TEST_SHELL_PROGRAM) + "\r", {"$: "})) << output();
  ASSERT_TRUE(typeAndSee("ech", {"ech"})) << output();
  ASSERT_TRUE(typeAndSee("\x1a", {"Stopped", "dash> "})) << output();
  ASSERT_TRUE(typeAndSee("fg\r", {"$: ech"})) << "the line drawn again: " << output();
  ASSERT_TRUE(typeAndSee("o", {"o"})) << output();
  ASSERT_TRUE(typeAndSee("\x1a", {"Stopped", "dash> "})) << output();
  const std::size_t settingsFrom = jobs.process().output().size();
  ASSERT_TRUE(typeAndSee("stty -a\r", {"dash> "})) << output();
  const std::string settings = jobs.process().output().substr(settingsFrom);
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << printable(settings);
  EXPECT_NE(settings.find(" echo "), std::string::npos) << printable(settings);
  ASSERT_TRUE(typeAndSee("fg\r", {"$: echo"})) << output();
  ASSERT_TRUE(typeAndSee("\r", {"sdf\r\n", "$: "})) << "editing went on: " << output();
  ASSERT_TRUE(typeAndSee("\x04", {"dash> "})) << output();
  jobs.type("exit\r");
  const auto result = jobs.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
}

// A read that a handler's timer interrupts, and a Ctrl-D that a handler reads, end neither the
// read nor the shell: at a terminal with and without the editor, and on a pipe.
TEST(ShellSignalsTest, ReadsSurviveHandledSignalsAndAHandlersEndOfInput) {
  std::vector<TerminalCase> cases;
  for (const bool editing : {false, true}) {
    if (editing && !kLineEditing) {
      continue;  // built without line editing: only the terminal's own line discipline
    }
    cases.push_back({editing ? "interrupted read, editor" : "interrupted read, terminal",
                     editing,
                     {{"alarm\r", "alarm set\r\n"}, {"echo\r", "sdf\r\n", 600ms}, {"\x04", ""}},
                     "",
                     "$: \r\n"});
    cases.push_back({editing ? "Ctrl-D in a cin handler, editor" : "Ctrl-D in a cin handler",
                     editing,
                     {{"cin\r", "cin\r\n", 0ms, false},
                      {"\x04", "cin read ''\r\n"},
                      {"echo\r", "sdf\r\n"},
                      {"cin\r", "cin\r\n", 0ms, false},  // after std::cin.clear(), it waits again
                      {"later\r", "cin read 'later'\r\n"},
                      {"\x04", ""}},
                     "",
                     "$: \r\n"});
  }
  for (const TerminalCase& c : cases) {
    runAtTerminal(c);
  }
  runAtTerminal({"interrupted read, pipe",
                 false,
                 {{"alarm\n", "alarm set\n"}, {"echo\n", "sdf\n", 600ms}},
                 "",
                 "sdf\n$: "},
                /*terminal=*/false);
}

// Writes that a handled signal interrupts go on where they stopped: a prompt into a full pipe,
// a report into a full pipe. The pipe's reader starts reading a second after the shell, well
// after the handler's 300 ms timer has gone off in the blocked write. In the portable stdio
// build a report goes out through std::cerr, and stdio gives up on an interrupted write.
TEST(ShellSignalsTest, WritesThatASignalInterruptsGoOn) {
#if defined(PELM_TOOLS_PORTABLE_STDIO)
  constexpr bool kReportsWrittenByTheShell = false;
#else
  constexpr bool kReportsWrittenByTheShell = true;
#endif
  const struct {
    const char* name;
    const char* redirection;  // of the shell's streams into the slow reader's pipe
    std::string input;
    std::size_t bytes;  // that the reader gets
  } cases[] = {
      {"prompts", "", "alarm\n" + std::string(40000, '\n'), 3 * 40002 + sizeof "alarm set\n" - 1},
      {"a report", "2>&1 >/dev/null", "alarm\n" + std::string(300000, 'x') + "\nzzz\n",
       reportOf(std::string(300000, 'x')).size() + reportOf("zzz").size()},
  };
  for (const auto& c : cases) {
    if (c.redirection[0] != '\0' && !kReportsWrittenByTheShell) {
      continue;
    }
    SCOPED_TRACE(c.name);
    ProcessOptions options(
        {"/bin/bash", "-c",
         std::string("set -o pipefail; \"$0\" ") + c.redirection + " | { sleep 1; wc -c; }",
         TEST_SHELL_PROGRAM});
    const auto result = run(options, c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(result.output, std::to_string(c.bytes) + "\n");
    EXPECT_EQ(result.errors, "");
  }
}

}  // namespace
}  // namespace shell_test
