// Runs the built shell as a user would: the real program, which registers no module, and a
// test build of it with a few modules (see test_shell.cpp): "echo" writes its argument,
// "quit" ends the loop, "bye" writes and ends it, "cin" and "fgets" read the next line, and
// "exhaust" runs out of memory, "echoed" writes, and "alarm" sets a timer whose signal interrupts
// the next read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "printable.h"
#include "process.h"

namespace {

using namespace testsupport;

TEST(ShellProgramTest, RunsNamedModulesAndReportsUnknownNames) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nnope\n\nquit\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'nope'\n");
}

TEST(ShellProgramTest, EndOfPipedInputEndsQuietlyAfterTheLastLine) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\necho");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: sdf\n$: ");
  EXPECT_EQ(result.errors, "");
}

TEST(ShellProgramTest, ShellWithoutModulesFindsNothing) {
  const auto result = run(ProcessOptions({SHELL_PROGRAM}), "ls\r\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'ls\\r'\nshell: no module named 'echo'\n");
}

TEST(ShellProgramTest, OutputThatCannotBeWrittenFails) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.outputPath = "/dev/full";
  const auto result = run(options, "echo\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: No space left on device\n");
}

TEST(ShellProgramTest, InputThatCannotBeReadFails) {
  TemporaryDirectory directory;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.inputPath = directory.path();
  const auto result = run(options, {}, 10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: ");
  EXPECT_EQ(result.errors, "shell: read error: Is a directory\n");
}

TEST(ShellProgramTest, PromptReachesTheReaderWhileTheShellWaitsForInput) {
  Process shell(ProcessOptions({TEST_SHELL_PROGRAM}));
  // The input pipe stays open and empty, so the shell is blocked reading it.
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  shell.write("echo\n");
  ASSERT_TRUE(shell.waitForOutput("sdf\n$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  shell.write("quit\n");
  const auto result = shell.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: ");
}

// What reaches standard output at the end of input, with a terminal on either side or both.
// A terminal turns "\n" into "\r\n" on its way out.
TEST(ShellProgramTest, EndOfInputOnATerminalLeavesTheUserOnAFreshLine) {
  const struct {
    const char* name;
    bool terminalInput;
    bool terminalOutput;
    std::string input;
    std::string output;  // what standard output gets, the terminal's echo included
    std::string errors;
    const char* terminalType = "dumb";  // the terminal's own line discipline, no editor
  } cases[] = {
      {"terminal, typed line, then end of input at the start of a line", true, true, "echo\n\x04",
       "$: echo\r\nsdf\r\n$: \r\n", ""},
      {"terminal, typed text ended by end of input twice", true, true, "par\x04\x04",
       "$: par\r\n$: \r\n", "shell: no module named 'par'\n"},
      {"output on a terminal, input piped", false, true, "x\n", "$: $: \r\n",
       "shell: no module named 'x'\n"},
      {"input on a terminal, output piped", true, false, "par\x04\x04",
       "$: \n$: ", "shell: no module named 'par'\n"},
      {"input on a terminal that the editor could drive, output piped: no editor", true, false,
       "echo\n\x04", "$: sdf\n$: ", "", "xterm"},
      {"both piped", false, false, "x", "$: $: ", "shell: no module named 'x'\n"},
      {"terminal, a handler ends the loop: no fresh line", true, true, "quit\n", "$: quit\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.terminalInput = c.terminalInput;
    options.terminalOutput = c.terminalOutput;
    options.environment = {std::string("TERM=") + c.terminalType};
    Process shell(options);
    if (c.terminalOutput) {
      ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    }
    shell.write(c.input);
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(printable(result.output), printable(c.output));
    EXPECT_EQ(result.errors, c.errors);
  }
}

#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
constexpr bool kLineEditing = true;
#else
constexpr bool kLineEditing = false;
#endif

// One thing that the user does at the terminal: after a pause, type `keys`, then wait until
// `shown` appears in the output after what earlier steps waited for.
struct Step {
  std::string keys;
  std::string shown;
  std::chrono::milliseconds pause = 0ms;
  bool prompted = true;  // a line typed here is followed by a prompt (not by a handler's read)
};

struct TerminalCase {
  const char* name;
  bool editing;  // TERM names a real terminal, so that the editor reads the lines
  std::vector<Step> steps;
  std::string errors;
  std::string outputEnd;                      // how the whole output ends
  const char* terminalType = nullptr;         // TERM, where it is not the one `editing` chooses
  std::vector<std::string> environment = {};  // more settings for the shell
  std::string neverShown = {};                // what the output must not hold anywhere
};

// Runs the test shell at a terminal through `c`'s steps, each keystroke as the terminal sends
// it, and checks its exit status 0, its errors and the end of its output.
void runAtTerminal(const TerminalCase& c, bool terminal = true) {
  SCOPED_TRACE(c.name);
  TemporaryDirectory home;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.terminalInput = options.terminalOutput = terminal;
  const std::string type = c.terminalType != nullptr ? c.terminalType
                           : c.editing               ? "xterm"
                                                     : "dumb";
  options.environment = {"TERM=" + type, "HOME=" + home.path(), "EDITRC=" + home.path() + "/none"};
  options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
  Process shell(options);
  if (terminal) {
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
  }
  std::size_t seen = 0;
  for (const Step& step : c.steps) {
    ::usleep(static_cast<useconds_t>(std::chrono::microseconds(step.pause).count()));
    shell.write(step.keys);
    if (!step.shown.empty()) {
      ASSERT_TRUE(shell.waitForOutput(step.shown, 10s, seen))
          << "waiting for " << printable(step.shown) << " after typing " << printable(step.keys)
          << ", seen: " << printable(shell.output());
      seen = shell.output().find(step.shown, seen) + step.shown.size();
    }
    // Once a line has been carried out, the next keys wait for the next prompt, as a person
    // waits to see it.
    if (terminal && step.prompted && &step != &c.steps.back() &&
        step.keys.find_first_of("\r\n") != std::string::npos) {
      // The line's end on the screen (where nothing it caused was waited for), then the prompt
      // after what the line caused.
      if (step.shown.empty()) {
        ASSERT_TRUE(shell.waitForOutput("\r\n", 10s, seen)) << printable(shell.output());
        seen = shell.output().find("\r\n", seen) + 2;
      }
      ASSERT_TRUE(shell.waitForOutput("$: ", 10s, seen)) << printable(shell.output());
      seen = shell.output().find("$: ", seen) + 3;
    }
    // A line that a handler reads comes next. Nothing on the screen shows when the editor has
    // handed the terminal back to that read, so the test asks the terminal: keys that came in
    // while the editor still had it would reach the read as raw bytes, Ctrl-D as a byte too.
    if (terminal && !step.prompted && &step != &c.steps.back()) {
      ASSERT_TRUE(shell.waitForLineMode(10s)) << printable(shell.output());
    }
  }
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
  EXPECT_EQ(printable(result.errors), printable(c.errors));
  const std::string& output = result.output;
  EXPECT_TRUE(output.size() >= c.outputEnd.size() &&
              output.compare(output.size() - c.outputEnd.size(), c.outputEnd.size(), c.outputEnd) ==
                  0)
      << printable(output);
  if (!c.neverShown.empty()) {
    EXPECT_EQ(output.find(c.neverShown), std::string::npos) << printable(output);
  }
}

TEST(ShellProgramTest, EditsLinesAtATerminal) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  const std::string longLine(10000, 'x');
  const TerminalCase cases[] = {
      {"Left moves back into the line",
       true,
       {{"eho\x1b[D\x1b[Dc\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Up recalls the line before",
       true,
       {{"echo\r", "sdf\r\n"}, {"\x1b[A\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Home and Ctrl-K edit",
       true,
       {{"xx\x1b[Hecho\x0b\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Tab completes a unique name with nothing after it", true, {{"qu\t\r", ""}}, "", "it\r\n"},
      {"Tab completes the common part and lists the names on a second Tab",
       true,
       {{"ec\t\t", "echo  echoed\r\n"}, {"\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-C drops the typed text and prompts again",
       true,
       {{"garbage", "garbage"}, {"\x03", "\r\n$: "}, {"echo\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"a 10,000-byte line arrives whole",
       true,
       {{longLine + "\r", ""}, {"\x04", ""}},
       "shell: no module named '" + longLine + "'\n",
       "$: \r\n"},
      {"Ctrl-D on text deletes the character under the cursor",
       true,
       {{"echoo\x1b[D\x04\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-D on an empty line ends the input", true, {{"\x04", ""}}, "", "$: \r\n"},
      {"Ctrl-Left and Alt-Left move back a word, Ctrl-Right and Alt-Right forward",
       true,
       {{"one two three\x1b[1;5D\x1b[1;3DX\x1b[1;5CY\x1b[1;3CZ\r", ""}, {"\x04", ""}},
       "shell: no module named 'one XtwoY threeZ'\n",
       "$: \r\n"},
      {"ESC ESC [ D and C, as some terminals send Alt-Left and Alt-Right",
       true,
       {{"one two\x1b\x1b[DX\x1b\x1b[CY\r", ""}, {"\x04", ""}},
       "shell: no module named 'one XtwoY'\n",
       "$: \r\n"},
      {"sequences bound to nothing insert nothing",
       true,
       {{"ab\x1b[5~\x1b[6~\x1b[2~\x1b[15~\x1b[3;5~\x1b[1;5A\x1b[1;2C\x1bOP\x1b[200~cd\r", ""},
        {"\x04", ""}},
       "shell: no module named 'abcd'\n",
       "$: \r\n"},
      {"Home as ESC [ 1 ~ and End as ESC [ F",
       true,
       {{"xx\x1b[1~echo\x0b\r", "sdf\r\n"}, {"ech\x1b[H\x1b[Fo\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-U kills from the cursor back to the start",
       true,
       {{"abcdef\x1b[D\x1b[D\x15\r", ""}, {"\x04", ""}},
       "shell: no module named 'ef'\n",
       "$: \r\n"},
      {"Ctrl-W kills back to the blank before",
       true,
       {{"x foo/bar baz\x17\x17\r", ""}, {"\x04", ""}},
       "shell: no module named 'x '\n",
       "$: \r\n"},
      {"Ctrl-_ undoes one change at a time",
       true,
       {{"echo\x7fxx\x1f\x1f\x1f\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Alt-. inserts the last word of the line before",
       true,
       {{"say  last \r", ""}, {"x \x1b.\r", ""}, {"\x04", ""}},
       "shell: no module named 'say  last '\nshell: no module named 'x last'\n",
       "$: \r\n"},
      {"bytes that are not UTF-8 are kept as typed",
       true,
       {{"x\xc3"
         "ab\xff\xfe\r",
         ""},
        {"\x04", ""}},
       "shell: no module named 'x\\xc3"
       "ab\\xff\\xfe'\n",
       "$: \r\n"},
      {"UTF-8 keys are taken whole in the C locale",
       true,
       {{"caf\xc3\xa9", "caf\xc3\xa9"}, {"\r", ""}, {"\x04", ""}},  // echoed as typed
       "shell: no module named 'caf\xc3\xa9'\n",
       "$: \r\n",
       nullptr,
       {"LC_ALL=C"}},
      {"UTF-8 keys are taken whole in a UTF-8 locale",
       true,
       {{"caf\xc3\xa9", "caf\xc3\xa9"}, {"\r", ""}, {"\x04", ""}},  // echoed as typed
       "shell: no module named 'caf\xc3\xa9'\n",
       "$: \r\n",
       nullptr,
       {"LC_ALL=C.UTF-8"}},
      {"handlers run in the program's own locale, not the editor's",
       true,
       {{"echo\r", "sdf\r\n"}, {"mbmax\r", "MB_CUR_MAX 1\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n",
       nullptr,
       {"LC_ALL=C.UTF-8"}},
      {"programs that handlers start inherit no descriptor of the editor's",
       true,
       {{"fds\r", "0 1 2 3 \r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Tab completes to the table's last module",
       true,
       {{"nn\t\r", "long name found\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n",
       nullptr,
       {"TEST_SHELL_LONG_NAME_BYTES=10"}},
      {"a name registered twice is completed, and a second Tab lists nothing",
       true,
       {{"du\t\t\r", "dup ran\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n",
       nullptr,
       {},
       "dup\r\ndup\r\n"},  // how a list of the name twice would show
      {"a name that holds a newline is never completed",
       true,
       {{"nl\t\r", ""}, {"\x04", ""}},
       "shell: no module named 'nl'\n",
       "$: \r\n",
       nullptr,
       {},
       "newline name ran"},
      {"Tab completes the text before the cursor", true, {{"qux\x1b[D\t\x04\r", ""}}, "", "\r\n"},
      {"Tab on a complete unique name does not beep",
       true,
       {{"quit\t\r", ""}},
       "",
       "\r\n",
       nullptr,
       {},
       "\a"},
      {"empty lines stay out of the history",
       true,
       {{"echo\r", "sdf\r\n"}, {"\r", ""}, {"\x1b[A\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-D at the start of a line with text deletes its first character",
       true,
       {{"echo\x1b[H\x04\r", ""}, {"\x04", ""}},
       "shell: no module named 'cho'\n",
       "$: \r\n"},
      {"Ctrl-D deletes the character under the cursor, not the one before it",
       true,
       {{"echxo\x1b[D\x1b[D\x04\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"a terminal that the terminal database does not know is edited all the same",
       true,
       {{"eho\x1b[D\x1b[Dc\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n",
       "nosuchterm"},
      {"lines typed ahead reach a handler that reads through std::cin as lines",
       true,
       {{"cin\nline one\necho\n", "cin read 'line one'\r\n"}, {"", "sdf\r\n$: "}, {"\x04", ""}},
       "",
       "$: \r\n"},
  };
  for (const TerminalCase& c : cases) {
    runAtTerminal(c);
  }
}

// Keys typed as soon as the prompt shows reach the editor, not the terminal's own line
// discipline, which would echo them itself and take Ctrl-D as its own end of file: the editor
// sets the terminal's mode before it writes the prompt. strace widens the window that setting
// the mode after the prompt would leave, by delaying every ioctl of the shell.
TEST(ShellProgramTest, KeysTypedAsSoonAsThePromptShowsReachTheEditor) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  if (run(ProcessOptions({"/bin/sh", "-c", "strace -o /dev/null true"})).exitCode() != 0) {
    GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is refused)";
  }
  TemporaryDirectory home;
  ProcessOptions options({"/bin/sh", "-c",
                          "exec strace -o /dev/null -f -e trace=ioctl "
                          "-e inject=ioctl:delay_enter=100000 \"$0\"",
                          TEST_SHELL_PROGRAM});
  options.terminalInput = options.terminalOutput = true;
  // LeakSanitizer's exit check cannot run under ptrace.
  options.environment = {"TERM=xterm", "HOME=" + home.path(), "EDITRC=" + home.path() + "/none",
                         "ASAN_OPTIONS=detect_leaks=0"};
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("$: ", 20s)) << printable(shell.output());
  shell.write("\x04");
  const auto result = shell.wait(20s);
  ASSERT_TRUE(result.exited()) << result.describe() << printable(result.output);
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output), printable("$: \r\n"));
}

// A terminal whose window is narrowed while a line is edited, here tmux, wraps the line anew;
// the editor then draws the prompt and the whole line again at the new width, and what is
// typed next goes on from there.
TEST(ShellProgramTest, NarrowedWindowRedrawsTheLineAtItsNewWidth) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  TemporaryDirectory home;
  const std::string server = "-L pelm-tools-test-" + std::to_string(::getpid());
  const auto tmux = [&](const std::string& command) {
    return run(ProcessOptions({"/bin/sh", "-c", "tmux " + server + " " + command}));
  };
  if (tmux("-V").exitCode() != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  struct Server {
    std::function<void()> stop;
    ~Server() { stop(); }
  } const running{[&] { tmux("kill-server"); }};
  // The screen's first lines once they equal `expected`, or what they were when time ran out.
  const auto screenShows = [&](const std::string& expected) {
    std::string screen;
    for (int attempt = 0; attempt < 200; ++attempt) {
      screen = tmux("capture-pane -p -t edit").output;
      if (screen.compare(0, expected.size(), expected) == 0) {
        return screen;
      }
      ::usleep(50'000);
    }
    return screen;
  };
  ASSERT_EQ(tmux("new-session -d -s edit -x 100 -y 10 'env HOME=" + home.path() +
                 " EDITRC=" + home.path() + "/none " + TEST_SHELL_PROGRAM + "'")
                .exitCode(),
            0);
  const std::string typed(40, 'a');
  ASSERT_EQ(screenShows("$:").substr(0, 2), "$:");  // capture-pane drops trailing blanks
  tmux("send-keys -t edit -l " + typed);
  const std::string before = "$: " + typed + "\n";
  ASSERT_EQ(printable(screenShows(before).substr(0, before.size())), printable(before));
  tmux("resize-window -t edit -x 30 -y 10");
  tmux("send-keys -t edit -l bbb");
  const std::string expected = "$: " + std::string(27, 'a') + "\n" + std::string(13, 'a') + "bbb\n";
  const std::string screen = screenShows(expected);
  EXPECT_EQ(printable(screen.substr(0, expected.size())), printable(expected));
}

// The user's editrc is read only when it is a regular file: a device, a FIFO or a folder gives
// one warning and the defaults, where reading it would never end or would wait before the first
// prompt. A regular file's bindings come first, and the shell's own keys after them.
TEST(ShellProgramTest, EditorSettingsAreReadOnlyFromARegularFile) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  TemporaryDirectory home;
  const std::string fifo = home.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string own = home.writeFile("own", "bind ^Y ed-move-to-beg\nbind ^W ed-move-to-beg\n");
  const struct {
    const char* name;
    std::string path;
    std::string keys;
    std::string more;  // a second line, typed at the prompt after the first's output
    std::string errors;
  } cases[] = {
      {"a device", "/dev/zero", "echo\r", "",
       "shell: ignoring the editor settings in '/dev/zero': not a regular file\n"},
      {"a FIFO", fifo, "echo\r", "",
       "shell: ignoring the editor settings in '" + fifo + "': not a regular file\n"},
      {"a folder", home.path(), "echo\r", "",
       "shell: ignoring the editor settings in '" + home.path() + "': not a regular file\n"},
      {"a missing file", home.path() + "/none", "echo\r", "", ""},
      {"a file of the user's: its binding, and Ctrl-W still the shell's", own,
       "cho\x19"
       "e\r",
       "x y\x17\r", "shell: no module named 'x '\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.terminalInput = options.terminalOutput = true;
    options.environment = {"TERM=xterm", "HOME=" + home.path(), "EDITRC=" + c.path};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    shell.write(c.keys);
    ASSERT_TRUE(shell.waitForOutput("sdf\r\n", 10s)) << printable(shell.output());
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s, shell.output().find("sdf\r\n")))
        << printable(shell.output());
    if (!c.more.empty()) {
      const std::size_t before = shell.output().size();
      shell.write(c.more);
      ASSERT_TRUE(shell.waitForOutput("$: ", 10s, before)) << printable(shell.output());
    }
    shell.write("\x04");
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.errors, c.errors);
  }
}

// A signal that takes its default action while a line is being edited finds the terminal put
// back first: the interpreter that started the shell sees it as it was, in canonical mode with
// echo on.
// The test shell's pid, as the child of the interpreter `interpreter` that runs it.
pid_t childOf(pid_t interpreter) {
  const std::string children = contentsOf("/proc/" + std::to_string(interpreter) + "/task/" +
                                          std::to_string(interpreter) + "/children");
  return static_cast<pid_t>(std::atoi(children.c_str()));
}

// Signals while a line is edited or a handler runs: a signal at its default action puts the
// terminal back and then ends the shell by that signal, at the first line or a later one, and
// reaches no other process; one that the program handles itself is left to its handler; while
// a handler runs, Ctrl-C ends the shell. The interpreter outlives the shell and shows its
// status and the terminal's settings.
TEST(ShellProgramTest, SignalsWhileEditingOrInAHandler) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  struct Keys {
    std::string typed;
    std::string shown;
  };
  const struct {
    const char* name;
    const char* trap;  // what the interpreter traps, so that it outlives a signal to its group
    std::vector<Keys> before;
    int signal;  // sent after `before`; 0 for none
    bool toTheGroup;
    std::vector<Keys> after;  // the last one shows the shell's status
  } cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::string trap = c.trap != nullptr ? std::string("trap : ") + c.trap + "; " : "";
    ProcessOptions options(
        {"/bin/sh", "-c", trap + "\"$0\"; echo \"status $?\"; stty -a", TEST_SHELL_PROGRAM});
    options.terminalInput = options.terminalOutput = true;
    options.environment = {"TERM=xterm", "HOME=" + home.path(), "EDITRC=" + home.path() + "/none"};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    std::size_t seen = 0;
    const auto enter = [&](const Keys& keys) {
      shell.write(keys.typed);
      const bool shown = shell.waitForOutput(keys.shown, 10s, seen);
      seen = shown ? shell.output().find(keys.shown, seen) + keys.shown.size() : seen;
      return shown;
    };
    for (const Keys& keys : c.before) {
      ASSERT_TRUE(enter(keys)) << "after " << printable(keys.typed) << ": "
                               << printable(shell.output());
    }
    if (c.signal != 0) {
      const pid_t target = c.toTheGroup ? -shell.processGroup() : childOf(shell.pid());
      ASSERT_GT(c.toTheGroup ? 1 : target, 0);
      ASSERT_EQ(::kill(target, c.signal), 0);
    }
    for (const Keys& keys : c.after) {
      ASSERT_TRUE(enter(keys)) << "after " << printable(keys.typed) << ": "
                               << printable(shell.output());
    }
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0) << "the interpreter ran to its end";
    const std::string settings = result.output.substr(result.output.find("status "));
    EXPECT_NE(settings.find(" icanon"), std::string::npos) << printable(settings);
    EXPECT_NE(settings.find(" echo "), std::string::npos) << printable(settings);
  }
}

// Ctrl-Z at the editor under a shell with job control: the terminal is put back while the
// shell is stopped, and after fg the line is drawn again and editing goes on, as often as the
// user stops it.
TEST(ShellProgramTest, StoppedAndContinuedTwiceWhileEditing) {
  if (!kLineEditing) {
    GTEST_SKIP() << "built without line editing (PELM_TOOLS_LINE_EDITING, libedit)";
  }
  TemporaryDirectory home;
  // dash writes its prompt to standard error: here the terminal.
  ProcessOptions options({"/bin/dash", "-c", "exec /bin/dash -i 2>&1"});
  options.terminalInput = options.terminalOutput = true;
  options.environment = {"TERM=xterm", "HOME=" + home.path(), "EDITRC=" + home.path() + "/none",
                         "PS1=dash> ", "ENV="};
  Process jobs(options);
  std::size_t seen = 0;
  const auto typeAndSee = [&](const std::string& typed, std::vector<std::string> shown) {
    jobs.write(typed);
    for (const std::string& text : shown) {
      if (!jobs.waitForOutput(text, 10s, seen)) {
        return false;
      }
      seen = jobs.output().find(text, seen) + text.size();
    }
    return true;
  };
  const auto output = [&] { return printable(jobs.output().substr(0, 2000)); };
  ASSERT_TRUE(typeAndSee("", {"dash> "})) << output();
  ASSERT_TRUE(typeAndSee(std::string(TEST_SHELL_PROGRAM) + "\r", {"$: "})) << output();
  ASSERT_TRUE(typeAndSee("ech", {"ech"})) << output();
  ASSERT_TRUE(typeAndSee("\x1a", {"Stopped", "dash> "})) << output();
  ASSERT_TRUE(typeAndSee("fg\r", {"$: ech"})) << "the line drawn again: " << output();
  ASSERT_TRUE(typeAndSee("o", {"o"})) << output();
  ASSERT_TRUE(typeAndSee("\x1a", {"Stopped", "dash> "})) << output();
  const std::size_t settingsFrom = seen;
  ASSERT_TRUE(typeAndSee("stty -a\r", {"dash> "})) << output();
  const std::string settings = jobs.output().substr(settingsFrom, seen - settingsFrom);
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << printable(settings);
  EXPECT_NE(settings.find(" echo "), std::string::npos) << printable(settings);
  ASSERT_TRUE(typeAndSee("fg\r", {"$: echo"})) << output();
  ASSERT_TRUE(typeAndSee("\r", {"sdf\r\n", "$: "})) << "editing went on: " << output();
  ASSERT_TRUE(typeAndSee("\x04", {"dash> "})) << output();
  jobs.write("exit\r");
  const auto result = jobs.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
}

// Keys typed after the line that ends the shell stay in the terminal for the program after it.
// The editor of the portable stdio build reads keys through stdio, whose buffer takes them
// along.
TEST(ShellProgramTest, KeysTypedAfterTheLastLineAreLeftForTheNextProgram) {
#if defined(PELM_TOOLS_PORTABLE_STDIO)
  constexpr bool kEditorLeavesTypeAhead = false;
#else
  constexpr bool kEditorLeavesTypeAhead = kLineEditing;
#endif
  TemporaryDirectory home;
  for (const char* type : {"dumb", "xterm"}) {
    if (type == std::string("xterm") && !kEditorLeavesTypeAhead) {
      continue;
    }
    SCOPED_TRACE(type);
    ProcessOptions options(
        {"/bin/sh", "-c", "\"$0\"; read -r x; echo \"got $x\"", TEST_SHELL_PROGRAM});
    options.terminalInput = options.terminalOutput = true;
    options.environment = {std::string("TERM=") + type, "HOME=" + home.path(),
                           "EDITRC=" + home.path() + "/none"};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    shell.write("quit\rhello\r");
    ASSERT_TRUE(shell.waitForOutput("got hello", 10s)) << printable(shell.output());
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
  }
}

// A read that a handler's timer interrupts, and a Ctrl-D that a handler reads, end neither the
// read nor the shell: at a terminal with and without the editor, and on a pipe.
TEST(ShellProgramTest, ReadsSurviveHandledSignalsAndAHandlersEndOfInput) {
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

TEST(ShellProgramTest, NewlineAfterAnUnterminatedTypedLineComesBeforeWhatItsHandlerWrites) {
  // Input on a terminal; standard output and standard error on one pipe.
  ProcessOptions options({"/bin/sh", "-c", "exec \"$0\" 2>&1", TEST_SHELL_PROGRAM});
  options.terminalInput = true;
  options.environment = {"TERM=dumb"};
  const auto result = run(options, "stderr\x04\x04");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output), printable("$: \nhandler wrote\n$: "));
}

TEST(ShellProgramTest, HandlersReadTheLinesAfterTheirOwnThroughCinAndStdio) {
  // The long line first spans several of stdio's buffers, so that the handlers' lines start
  // wherever a buffer happens to end.
  const std::string longLine(10000, 'y');
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}),
                          longLine + "\ncin\nfirst line\nfgets\nsecond line\necho\nnope\ncin\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "$: $: cin read 'first line'\n$: fgets read 'second line'\n$: sdf\n$: $: "
            "cin read ''\n$: ")
      << "what std::cout and printf write stays between the prompts where it was written";
  EXPECT_EQ(result.errors,
            "shell: no module named '" + longLine + "'\nshell: no module named 'nope'\n");
}

// The loop's buffers are on the heap, so that it runs on a thread with a small stack (musl's
// threads have 128 KiB), reports of short and of streamed lines included.
TEST(ShellProgramTest, LoopRunsOnAThreadWithA32KiBStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's frames are larger than the program's own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's frames are larger than the program's own";
#endif
#endif
  const std::string longLine(200000, 'z');
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.environment = {"TEST_SHELL_STACK_BYTES=32768", "TEST_SHELL_LONG_NAME_BYTES=3"};
  const auto result = run(options, "nope\n" + longLine + "\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: $: sdf\n$: ");
  EXPECT_EQ(result.errors,
            "shell: no module named 'nope'\nshell: no module named '" + longLine + "'\n");
}

TEST(ShellProgramTest, ReportsThatCannotBeWrittenFailTheRun) {
  const struct {
    const char* name;
    std::string errorPath;
    bool errorsClosed;
    std::string input;
    int status;
  } cases[] = {
      {"standard error full", "/dev/full", false, "nope\necho\n", 1},
      {"standard error closed", "", true, "nope\necho\n", 1},
      {"standard error full, nothing to report", "/dev/full", false, "\necho\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.errorPath = c.errorPath;
    options.errorsClosed = c.errorsClosed;
    const auto result = run(options, c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(result.output, "$: $: sdf\n$: ");
  }
}

// A report that its file's size limit cuts short: what fits is written, and the failure of the
// rest fails the run, also where the cut report is the last.
TEST(ShellProgramTest, ReportCutShortByAFileSizeLimitFailsTheRun) {
  std::string input;
  std::string reports;
  for (int i = 10; i < 30; ++i) {
    input += "nope-" + std::to_string(i) + "\n";
    reports += "shell: no module named 'nope-" + std::to_string(i) + "'\n";
  }
  const std::size_t limit = reports.size() - 10;  // within the last report
  TemporaryDirectory directory;
  ProcessOptions options(
      {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), TEST_SHELL_PROGRAM});
  options.errorPath = directory.writeFile("errors", "");
  options.ignoredSignals = {SIGXFSZ};
  const auto result = run(options, input);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(contentsOf(options.errorPath), reports.substr(0, limit));
}

TEST(ShellProgramTest, HandlerOutputThatCannotBeFlushedAtTheEndFails) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.ignoredSignals = {SIGPIPE};
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
  shell.closeOutput();   // the reader goes away while the shell waits for its first line
  shell.write("bye\n");  // writes into the output buffer, then ends the loop
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: Broken pipe\n");
}

TEST(ShellProgramTest, MemoryThatRunsOutInAHandlerEndsTheShellCleanly) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nexhaust\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: sdf\n$: ") << "what was written before still reaches its file";
  EXPECT_EQ(result.errors, "shell: out of memory\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define SHELL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHELL_TEST_UNDER_ASAN 1
#endif
#endif

// The report of `line` as the shell writes it, for lines of plain bytes.
std::string reportOf(const std::string& plainLine) {
  return "shell: no module named '" + plainLine + "'\n";
}

TEST(ShellProgramTest, HugeLinesUnderAMemoryLimit) {
#if defined(SHELL_TEST_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit allows";
#endif
  const std::string line(std::size_t{100} << 20, 'x');  // 100 MiB, ended by the end of input
  const struct {
    const char* name;
    const char* program;
    std::string longestName;  // bytes of the test shell's long module name
    const char* limit;        // of the shell's address space, in bytes
    int status;
    std::string errors;  // empty: the report of the whole line
  } cases[] = {
      {"a line that can name no module is reported as it is read, in little memory", SHELL_PROGRAM,
       "", "60000000", 0, ""},
      {"a line that may name a module is collected, and memory runs out", TEST_SHELL_PROGRAM,
       std::to_string(std::size_t{300} << 20), "450000000", 1, "shell: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/usr/bin/prlimit", std::string("--as=") + c.limit, c.program});
    options.environment = {"TEST_SHELL_LONG_NAME_BYTES=" + c.longestName};
    options.outputLimit = line.size() + 1024;
    const auto result = run(options, line, 60s);
    ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
    EXPECT_EQ(result.exitCode(), c.status);
    if (c.errors.empty()) {
      EXPECT_TRUE(result.errors == reportOf(line))
          << "the report of the line, " << result.errors.size()
          << " bytes: " << printable(result.errors.substr(0, 200));
    } else {
      EXPECT_EQ(result.errors, c.errors);
    }
  }
}

TEST(ShellProgramTest, LinesAroundTheLongestNameAreCollectedOrReported) {
  const std::string name(std::size_t{100} << 10, 'n');  // the test shell's long module name
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}),
                          name.substr(1) + "\n" + name + "\n" + name + "n\n" + name + "\n");
  ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: long name found\n$: $: long name found\n$: ");
  EXPECT_TRUE(result.errors == reportOf(name.substr(1)) + reportOf(name + "n"))
      << printable(result.errors.substr(0, 200));
}

// A line past 64 KiB that can name no module is reported as stdio's 4 KiB buffers of it come
// in; bytes that straddle a buffer's end are escaped as in the whole line.
TEST(ShellProgramTest, StreamedReportQuotesBytesAcrossBufferBoundaries) {
  constexpr std::size_t kBoundary = 17 * 4096;  // a buffer's end past the first 64 KiB
  const struct {
    const char* name;
    std::string bytes;
    std::string quoted;
  } sequences[] = {
      {"two-byte letter", "\xc3\xa9", "\xc3\xa9"},
      {"four-byte emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"C1 control", "\xc2\x9b", "\\xc2\\x9b"},
      {"invalid third byte", "\xe6\x97\xc0", "\\xe6\\x97\\xc0"},
      {"escape and quote", "\x1b'", "\\x1b\\'"},
  };
  for (const auto& sequence : sequences) {
    for (std::size_t before = 0; before <= sequence.bytes.size() + 1; ++before) {
      SCOPED_TRACE(std::string(sequence.name) + ", " + std::to_string(before) +
                   " bytes before the boundary");
      TemporaryDirectory directory;
      const std::string head(kBoundary - before, 'a');
      const std::string tail(5000, 'b');
      ProcessOptions options({SHELL_PROGRAM});
      options.inputPath = directory.writeFile("input", head + sequence.bytes + tail + "\n");
      const auto result = run(options);
      ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
      EXPECT_EQ(result.exitCode(), 0);
      EXPECT_TRUE(result.errors == reportOf(head + sequence.quoted + tail))
          << printable(result.errors.substr(head.size() + 20, 40));
    }
  }
}

// Standard output and standard error on one pipe: each report comes after what the handlers
// wrote before it, through std::cout, printf and stderr, also where std::cerr is not tied to
// std::cout, and prompts stay in their places.
TEST(ShellProgramTest, ReportsAndOutputKeepTheirOrderOnOnePipe) {
  const struct {
    const char* name;
    std::string input;
    std::string output;
    int status;
  } cases[] = {
      {"std::cout, printf and stdin through fgets",
       "echo\nnope\npartial\nnope\nfgets\nline\nnope\n",
       "$: sdf\n$: shell: no module named 'nope'\n$: partial+cout$: shell: no module named "
       "'nope'\n$: fgets read 'line'\n$: shell: no module named 'nope'\n$: ",
       0},
      {"stderr given a full buffer by a handler", "xxx\nyyy\nnote\nzzz\n",
       "$: shell: no module named 'xxx'\n$: shell: no module named 'yyy'\n$: $: handler "
       "note\nshell: no module named 'zzz'\n$: ",
       0},
      {"printf, then a report from inside the handler", "printed\n",
       "$: printed shell: no module named 'nope'\n$: ", 0},
      {"std::cout unflushed, std::cerr untied, then out of memory", "untied\n",
       "$: partial resultshell: out of memory\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c", "exec \"$0\" 2>&1", TEST_SHELL_PROGRAM});
    const auto result = run(options, c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(printable(result.output), printable(c.output));
  }
}

// Reports go where std::cerr sends them now: nowhere once it has failed (which fails the run),
// into the buffer that a handler gave it, also after reports of lines that came in together
// and were reported one after another.
TEST(ShellProgramTest, ReportsFollowTheStateAndBufferOfStdCerr) {
  const struct {
    const char* name;
    std::string input;
    std::string output;
    std::string errors;
    int status;
  } cases[] = {
      {"failed", "xxx\nyyy\nfailcerr\nzzz\necho\n", "$: $: $: $: $: sdf\n$: ",
       "shell: no module named 'xxx'\nshell: no module named 'yyy'\n", 1},
      {"given another buffer after a first report", "xxx\nzzz\ncapture\nyyy\nshow\n",
       "$: $: $: $: $: captured: shell: no module named 'yyy'\n$: ",
       "shell: no module named 'xxx'\nshell: no module named 'zzz'\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(printable(result.output), printable(c.output));
    EXPECT_EQ(printable(result.errors), printable(c.errors));
  }
}

// Writes that a handled signal interrupts go on where they stopped: a prompt into a full pipe,
// a report into a full pipe. The pipe's reader starts reading a second after the shell, well
// after the handler's 300 ms timer has gone off in the blocked write. In the portable stdio
// build a report goes out through std::cerr, and stdio gives up on an interrupted write.
TEST(ShellProgramTest, WritesThatASignalInterruptsGoOn) {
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

TEST(ShellProgramTest, PromptThatCannotBeWrittenIsReportedWithItsReason) {
  TemporaryDirectory directory;
  // A file that may grow to 1 KiB: the buffered prompts and output of 300 lines outgrow it.
  ProcessOptions options({"/usr/bin/prlimit", "--fsize=1024", TEST_SHELL_PROGRAM});
  options.outputPath = directory.writeFile("output", "");
  options.ignoredSignals = {SIGXFSZ};
  std::string input;
  for (int i = 0; i < 300; ++i) {
    input += "echo\n";
  }
  const auto result = run(options, input);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: File too large\n");
}

// On a file, the end of input is the end: a line appended after a handler read to the end is
// not read.
TEST(ShellProgramTest, EndOfAFileStaysTheEnd) {
  TemporaryDirectory directory;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.inputPath = directory.writeFile("input", "slowcin\n");
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("read to the end\n", 10s)) << printable(shell.output());
  directory.writeFile("input", "slowcin\nzzz\n");  // while the handler sleeps
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: read to the end\n$: ");
  EXPECT_EQ(result.errors, "");
}

// A line that is reported as it is read never names a module, even one whose name is empty,
// which an empty line does name.
TEST(ShellProgramTest, StreamedLineNamesNoModuleThoughTheEmptyNameIsOne) {
  const std::string longLine(70000, 'x');  // past 64 KiB and the longest name
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.environment = {"TEST_SHELL_EMPTY_NAME=1", "TEST_SHELL_LONG_NAME_BYTES=3"};
  const auto result = run(options, longLine + "\n\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: the empty name ran\n$: ");
  EXPECT_TRUE(result.errors == reportOf(longLine)) << printable(result.errors.substr(0, 100));
}

// A read that fails, here because the terminal hangs up (its SIGHUP ignored), ends the shell
// with the error, at once rather than after reads retried forever. What was read of the line
// is not carried out; a line already being reported gets its report ended first.
TEST(ShellProgramTest, ReadErrorInTheMiddleOfALine) {
  const std::string longLine(150000, 'x');  // past the test shell's longest name
  const struct {
    const char* name;
    const char* terminalSetting;
    std::string typed;
    std::string errors;
    const char* terminalType = "dumb";  // the terminal's own line discipline, no editor
  } cases[] = {
      {"typed text ended by Ctrl-D", "", "par\x04", ""},
      {"a long line being reported", "-icanon -echo min 1", longLine, reportOf(longLine)},
      {"text typed at the editor", "", "ech", "", "xterm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c",
                            std::string("stty ") + c.terminalSetting + " 2>/dev/null; exec \"$0\"",
                            TEST_SHELL_PROGRAM});
    options.terminalInput = true;
    options.terminalOutput = c.terminalType != std::string("dumb");  // the editor needs both
    options.environment = {std::string("TERM=") + c.terminalType};
    options.ignoredSignals = {SIGHUP};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    shell.write(c.typed);
    ::usleep(300'000);  // the shell reads what was typed
    shell.hangUp();
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
    EXPECT_EQ(result.exitCode(), 1);
    EXPECT_TRUE(result.errors == c.errors + "shell: read error: Input/output error\n")
        << printable(result.errors.substr(0, 100)) << " ... "
        << printable(
               result.errors.substr(result.errors.size() > 100 ? result.errors.size() - 100 : 0));
  }
}

}  // namespace
