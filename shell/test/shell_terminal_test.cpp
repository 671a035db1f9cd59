// The shell at a terminal: the end of input there, the editor's keys, its terminal mode, the
// window's width, the user's editor settings, and keys typed ahead.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell_program_test.h"
#include "tmux_session.h"

namespace shell_test {
namespace {

// What reaches standard output at the end of input, with a terminal on either side or both.
// A terminal turns "\n" into "\r\n" on its way out.
TEST(ShellTerminalTest, EndOfInputOnATerminalLeavesTheUserOnAFreshLine) {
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

// At a terminal without the editor, a line too long to name a module is reported as it
// comes; one that the end of input (Ctrl-D) ends is the input's last, as a shorter one is: the
// shell ends there, and what is typed after that is not its to read.
TEST(ShellTerminalTest, ALongLineEndedByCtrlDIsTheLastThatTheShellReads) {
  TerminalSession shell({TEST_SHELL_PROGRAM}, "dumb", {"TEST_SHELL_LONG_NAME_BYTES=3"});
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  ASSERT_TRUE(shell.waitForLineMode()) << shell.screen();
  const std::string chunk(4000, 'x');
  for (int piece = 0; piece < 18; ++piece) {
    // Each Ctrl-D hands the terminal's line so far to the shell, within the terminal's limit.
    ASSERT_TRUE(shell.type(chunk + "\x04", chunk)) << "piece " << piece;
  }
  shell.type("\x04");  // the end of input, at once after the line
  shell.type("echo\r\x04");
  const auto result = shell.finish(20s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.errors, "shell: no module named '" + std::string(18 * 4000, 'x') + "'\n");
  EXPECT_EQ(result.output.find("sdf"), std::string::npos) << "the shell read on past the end";
}

// A completion list that cannot be written ends the shell with the write error, as any other
// output that cannot be written does: standard output is a second terminal, whose other side
// closes while the line is edited.
TEST(ShellTerminalTest, ACompletionListThatCannotBeWrittenEndsTheShellWithAWriteError) {
  SKIP_WITHOUT_LINE_EDITING();
  int screen = -1;
  int screenSide = -1;
  char name[64] = {};
  ASSERT_EQ(::openpty(&screen, &screenSide, name, nullptr, nullptr), 0);
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.terminalInput = true;
  options.outputPath = name;
  options.environment = {"TERM=xterm", "EDITRC=/nonexistent"};
  Process shell(options);
  ::close(screenSide);
  // The prompt on the second terminal, then its other side gone: every write there fails.
  std::string shown;
  for (int attempt = 0; attempt < 1000 && shown.find("$: ") == std::string::npos; ++attempt) {
    pollfd ready = {screen, POLLIN, 0};
    char bytes[256];
    if (::poll(&ready, 1, 10) == 1) {
      const ssize_t n = ::read(screen, bytes, sizeof bytes);
      if (n > 0) {
        shown.append(bytes, static_cast<std::size_t>(n));
      }
    }
  }
  ASSERT_NE(shown.find("$: "), std::string::npos) << printable(shown);
  ::close(screen);
  shell.write("echo\t\t");  // two names start so: the second Tab lists them
  const auto result = shell.wait(20s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_NE(result.errors.find("shell: write error"), std::string::npos) << result.errors;
}

// The editor's keys, each a session typed at the test shell.
std::vector<TerminalCase> editingCases() {
  const std::string longLine(10000, 'x');
  return {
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
      {"Ctrl-D at the end of text does nothing",
       true,
       {{"echoo\x04\r", ""}, {"\x04", ""}},
       "shell: no module named 'echoo'\n",
       "$: \r\n"},
      {"the first Tab completes as far as the names agree and lists nothing",
       true,
       {{"echo\t\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n",
       nullptr,
       {},
       "echoed"},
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
       {{"ab\x1b[5~\x1b[6~\x1b[2~\x1b[15~\x1b[3;5~\x1b[1;5A\x1b[1;2C\x1bOPcd\r", ""}, {"\x04", ""}},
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
      {"Ctrl-Y puts back what Alt-D killed",
       true,
       {{"echo\x1b[H\x1b"
         "d\x19\r",
         "sdf\r\n"},
        {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Alt-Y right after Ctrl-Y puts back the kill before instead",
       true,
       {{"ho\x15zz\x15"
         "ec\x19\x1by\r",
         "sdf\r\n"},
        {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-K and Ctrl-W kill into the ring that Ctrl-Y and Alt-Y take from",
       true,
       {{"echo x\x17\x1b[D\x1b[D\x0b\x19\x1by\x1by\x1by\r", ""}, {"\x04", ""}},
       "shell: no module named 'echx'\n",
       "$: \r\n"},
      {"Alt-Y without a yank just before does nothing",
       true,
       {{"echo\x1by\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-C drops a paste whose end never came, and the keys after it are keys again",
       true,
       {{"\x1b[200~abc", ""}, {"\x03", "\r\n$: ", 200ms}, {"echo\r", "sdf\r\n"}, {"\x04", ""}},
       "",
       "$: \r\n"},
      {"Ctrl-X Ctrl-U undoes as Ctrl-_ does",
       true,
       {{"echoZZ\x18\x15\x18\x15\r", "sdf\r\n"}, {"\x04", ""}},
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
      {"C1 controls typed as UTF-8 are kept as typed",
       true,
       {{"x\xc2\x9bz\r", ""}, {"\xc2\x9b\r", ""}, {"\x04", ""}},
       "shell: no module named 'x\\xc2\\x9bz'\nshell: no module named '\\xc2\\x9b'\n",
       "$: \r\n",
       nullptr,
       {"LC_ALL=C.UTF-8"}},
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
       "dup  dup"},  // how a list of the name twice would show
      {"names that hold ESC are listed escaped",
       true,
       {{"scr\t\t", "\r\nscr\\x1b[2Ja  scr\\x1b[2Jb\r\n"},
        {"a\r", "escape name ran\r\n"},
        {"\x04", ""}},
       "",
       "$: \r\n",
       nullptr,
       {},
       "\x1b[2Ja"},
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
}

class ShellEditingTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ShellEditingTest, EditsLinesAtATerminal) {
  SKIP_WITHOUT_LINE_EDITING();
  runAtTerminal(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellEditingTest, ::testing::ValuesIn(editingCases()),
                         nameOfCase<TerminalCase>);

// A pasted block stays in the line, its newlines and tabs included, until Enter; then its
// lines run one after another, the last with what was typed after the paste, and each is a
// line of the history.
TEST(ShellTerminalTest, APastedBlockRunsNothingBeforeEnterThenItsLinesInTurn) {
  SKIP_WITHOUT_LINE_EDITING();
  TerminalSession shell({TEST_SHELL_PROGRAM});
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  ASSERT_TRUE(shell.type("\x1b[200~echo\r\nnope\tx\recho\x1b[201~", "nope")) << shell.screen();
  ::usleep(300'000);  // what a pasted line would have run by now
  EXPECT_EQ(shell.process().output().find("sdf"), std::string::npos) << shell.screen();
  ASSERT_TRUE(shell.type("d\r", "sdf\r\n")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  // Each of its lines is in the history: three back is the first.
  ASSERT_TRUE(shell.type("\x1b[A\x1b[A\x1b[A\r", "sdf\r\n")) << shell.screen();
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  shell.type("\x04");
  const auto result = shell.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.errors),
            printable("shell: no module named 'nope\\tx'\nshell: no module named 'echod'\n"));
}

// Bracketed paste is on while a line is edited, and off whenever the editor lets the terminal
// go, at a terminal whose terminfo entry has the switches; elsewhere neither is written.
TEST(ShellTerminalTest, BracketedPasteIsOnOnlyWhileALineIsEdited) {
  SKIP_WITHOUT_LINE_EDITING();
  const TemporaryDirectory home;
  // A terminal with the switch on and not the one off: bracketed paste is left off there too.
  const std::string entry =
      home.writeFile("xonlybe.ti", "xonlybe|xterm with BE alone,\n\tBD@, use=xterm,\n");
  if (run(ProcessOptions({"/usr/bin/tic", "-x", "-o", home.path() + "/terminfo", entry}))
          .exitCode() != 0) {
    GTEST_SKIP() << "tic cannot compile a terminfo entry here";
  }
  for (const char* type : {"xterm", "linux", "xonlybe"}) {
    SCOPED_TRACE(type);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.terminalInput = options.terminalOutput = true;
    options.environment = {std::string("TERM=") + type, "HOME=" + home.path(),
                           "EDITRC=" + home.path() + "/none",
                           "TERMINFO=" + home.path() + "/terminfo"};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    shell.write("echo\r");
    ASSERT_TRUE(shell.waitForOutput("sdf\r\n", 10s)) << printable(shell.output());
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s, shell.output().find("sdf\r\n")))
        << printable(shell.output());
    shell.write("\x04");
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    const std::string& output = result.output;
    const std::string on = "\x1b[?2004h";
    const std::string off = "\x1b[?2004l";
    if (type != std::string("xterm")) {
      EXPECT_EQ(output.find("\x1b[?2004"), std::string::npos) << printable(output);
      continue;
    }
    // On before each prompt, off before what each line runs and at the end.
    const std::size_t firstOn = output.find(on);
    const std::size_t firstOff = output.find(off);
    const std::size_t ran = output.find("sdf");
    const std::size_t secondOn = output.find(on, firstOn + 1);
    const std::size_t secondOff = output.find(off, firstOff + 1);
    EXPECT_TRUE(firstOn < firstOff && firstOff < ran && ran < secondOn && secondOn < secondOff &&
                secondOff != std::string::npos &&
                output.find(on, secondOn + 1) == std::string::npos)
        << printable(output);
  }
}

// A stop while a line is edited (Ctrl-Z's SIGTSTP) lets the terminal go with bracketed paste
// off, as the shell that gets it expects; once going on, the editor turns it on again.
TEST(ShellTerminalTest, AStopTurnsBracketedPasteOffUntilTheEditorGoesOn) {
  SKIP_WITHOUT_LINE_EDITING();
  const TemporaryDirectory home;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.terminalInput = options.terminalOutput = true;
  options.environment = {"TERM=xterm", "HOME=" + home.path(), "EDITRC=" + home.path() + "/none"};
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
  shell.write("ab");
  ASSERT_TRUE(shell.waitForOutput("ab", 10s)) << printable(shell.output());
  const std::size_t typed = shell.output().size();
  ASSERT_EQ(::kill(shell.pid(), SIGTSTP), 0);
  ASSERT_TRUE(shell.waitForOutput("\x1b[?2004l", 10s, typed)) << printable(shell.output());
  // The shell leads the terminal's session, whose group the kernel does not stop: it goes on at
  // once, as after a continue, and turns bracketed paste on again.
  const std::size_t off = shell.output().find("\x1b[?2004l", typed);
  ASSERT_TRUE(shell.waitForOutput("\x1b[?2004h", 10s, off)) << printable(shell.output());
  shell.write("\x15\x04");  // Ctrl-U, then Ctrl-D on the empty line
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
}

// Keys typed as soon as the prompt shows reach the editor, not the terminal's own line
// discipline, which would echo them itself and take Ctrl-D as its own end of file: the editor
// sets the terminal's mode before it writes the prompt. strace widens the window that setting
// the mode after the prompt would leave, by delaying every ioctl of the shell.
TEST(ShellTerminalTest, KeysTypedAsSoonAsThePromptShowsReachTheEditor) {
  SKIP_WITHOUT_LINE_EDITING();
  if (!straceCanTrace()) {
    GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is refused)";
  }
  // LeakSanitizer's exit check cannot run under ptrace.
  TerminalSession shell({"/bin/sh", "-c",
                         "exec strace -o /dev/null -f -e trace=ioctl "
                         "-e inject=ioctl:delay_enter=100000 \"$0\"",
                         TEST_SHELL_PROGRAM},
                        "xterm", {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(shell.waitFor("$: ", 20s)) << shell.screen();
  shell.type("\x04");
  const auto result = shell.finish(20s);
  ASSERT_TRUE(result.exited()) << result.describe() << printable(result.output);
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output), printable("$: \r\n"));
}

// A terminal whose window is narrowed while a line is edited, here tmux, wraps the line anew;
// the editor then draws the prompt and the whole line again at the new width, from the row
// where the prompt now starts (a line that ended a row included), and what is typed and where
// the cursor goes next follow the new width.
TEST(ShellTerminalTest, NarrowedWindowRedrawsTheLineAtItsNewWidth) {
  SKIP_WITHOUT_LINE_EDITING();
  TemporaryDirectory home;
  TmuxSession tmux;
  if (!tmux.available()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const std::string a40(40, 'a');
  const std::string a97(97, 'a');
  const struct {
    const char* name;
    std::string before;  // typed, and shown on the screen, before the window narrows
    std::string shown;
    int width;                       // the window's new width
    bool history;                    // compared with the lines that scrolled away
    std::vector<std::string> after;  // then typed: tmux send-keys arguments, one call each
    std::string expected;
  } cases[] = {
      {"typing goes on at the new width",
       a40,
       "$: " + a40 + "\n",
       30,
       false,
       {"-l bbb"},
       "$: " + std::string(27, 'a') + "\n" + std::string(13, 'a') + "bbb\n"},
      {"the cursor moves by the new width",
       a40,
       "$: " + a40 + "\n",
       30,
       false,
       {"-l " + std::string(20, 'b'), "Home", "-l X"},
       "$: X" + std::string(26, 'a') + "\n" + std::string(14, 'a') + std::string(16, 'b') + "\n" +
           std::string(4, 'b') + "\n"},
      {"a line that ended a row is redrawn from its prompt",
       "echo\recho\r" + a97,
       "$: echo\nsdf\n$: echo\nsdf\n$: " + a97 + "\n",
       50,
       true,
       {"-l b"},
       "$: echo\nsdf\n$: echo\nsdf\n$: " + std::string(47, 'a') + "\n" + std::string(50, 'a') +
           "\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tmux.start(
        "env HOME=" + home.path() + " EDITRC=" + home.path() + "/none " + TEST_SHELL_PROGRAM, 100,
        10));
    // The new shell's prompt alone on its row, not the screen of the case before: capture-pane
    // drops trailing blanks.
    ASSERT_EQ(tmux.screenShows("$:\n").substr(0, 3), "$:\n");
    tmux.sendKeys("-l '" + c.before + "'");
    ASSERT_EQ(printable(tmux.screenShows(c.shown).substr(0, c.shown.size())), printable(c.shown));
    tmux.resize(c.width, 10);
    for (const std::string& keys : c.after) {
      tmux.sendKeys(keys);
    }
    const std::string screen = tmux.screenShows(c.expected, c.history);
    EXPECT_EQ(printable(screen.substr(0, c.expected.size())), printable(c.expected));
  }
}

// A new window size redraws the line once, from where its prompt starts, clearing what the
// longer layout of a terminal that does not reflow leaves below; the keys typed after it are
// drawn as keys are, with no redraw of their own.
TEST(ShellTerminalTest, ANewWindowSizeRedrawsTheLineOnceAndClearsBelowIt) {
  SKIP_WITHOUT_LINE_EDITING();
  TerminalSession shell({TEST_SHELL_PROGRAM});
  ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
  ASSERT_TRUE(shell.type("abc", "abc")) << shell.screen();
  const std::size_t before = shell.process().output().size();
  shell.process().resizeTerminal(60, 24);
  ASSERT_TRUE(shell.waitFor("\x1b[J")) << shell.screen();
  for (const char* key : {"d", "e", "f"}) {
    ASSERT_TRUE(shell.type(key, key)) << shell.screen();
  }
  const std::string after = shell.process().output().substr(before);
  std::size_t clears = 0;
  for (std::size_t at = after.find("\x1b[J"); at != std::string::npos;
       at = after.find("\x1b[J", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 1U) << printable(after);
  EXPECT_LT(after.find("\x1b[J"), after.find('d')) << printable(after);
  ASSERT_TRUE(shell.type("\x03", "$: ")) << shell.screen();
  shell.type("\x04");
  const auto result = shell.finish(20s);
  ASSERT_TRUE(result.exited()) << result.describe() << printable(result.output);
  EXPECT_EQ(result.exitCode(), 0);
}

// The user's editrc is read only when it is a regular file: a device, a FIFO or a folder gives
// one warning and the defaults, where reading it would never end or would wait before the first
// prompt. A regular file's bindings come first, and the shell's own keys after them.
TEST(ShellTerminalTest, EditorSettingsAreReadOnlyFromARegularFile) {
  SKIP_WITHOUT_LINE_EDITING();
  TemporaryDirectory home;
  const std::string fifo = home.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string own = home.writeFile("own", "bind ^Y ed-move-to-beg\nbind ^W ed-move-to-beg\n");
  // Files at the bound and past it: the binding, then a comment up to their size.
  const auto sized = [&](const std::string& name, std::size_t size) {
    std::string text = "bind ^Y ed-move-to-beg\n#";
    text += std::string(size - text.size() - 1, 'c') + "\n";
    return home.writeFile(name, text);
  };
  const std::string atTheBound = sized("bound", 1 << 20);
  const std::string pastTheBound = sized("past", 2 << 20);
  home.writeFile(".editrc", "bind ^Y ed-move-to-beg\n");  // where an empty EDITRC leads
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
      {"a file of exactly 1 MiB is read", atTheBound,
       "cho\x19"
       "e\r",
       "", ""},
      {"a file over 1 MiB is not", pastTheBound, "echo\r", "",
       "shell: ignoring the editor settings in '" + pastTheBound + "': larger than 1 MiB\n"},
      {"EDITRC set but empty: ~/.editrc", "",
       "cho\x19"
       "e\r",
       "", ""},
      {"a file of the user's: its binding, and Ctrl-W still the shell's", own,
       "cho\x19"
       "e\r",
       "x y\x17\r", "shell: no module named 'x '\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession shell({TEST_SHELL_PROGRAM}, "xterm",
                          {"HOME=" + home.path(), "EDITRC=" + c.path});
    ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
    ASSERT_TRUE(shell.type(c.keys, "sdf\r\n")) << shell.screen();
    ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
    if (!c.more.empty()) {
      ASSERT_TRUE(shell.type(c.more, "$: ")) << shell.screen();
    }
    shell.type("\x04");
    const auto result = shell.finish();
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.errors, c.errors);
  }
}

// Keys typed after the line that ends the shell stay in the terminal for the program after it.
// The editor of the portable stdio build reads keys through stdio, whose buffer takes them
// along.
TEST(ShellTerminalTest, KeysTypedAfterTheLastLineAreLeftForTheNextProgram) {
#if defined(PELM_TOOLS_PORTABLE_STDIO)
  constexpr bool kEditorLeavesTypeAhead = false;
#else
  constexpr bool kEditorLeavesTypeAhead = kLineEditing;
#endif
  for (const char* type : {"dumb", "xterm"}) {
    if (type == std::string("xterm") && !kEditorLeavesTypeAhead) {
      continue;
    }
    SCOPED_TRACE(type);
    TerminalSession shell(
        {"/bin/sh", "-c", "\"$0\"; read -r x; echo \"got $x\"", TEST_SHELL_PROGRAM}, type);
    ASSERT_TRUE(shell.waitFor("$: ")) << shell.screen();
    ASSERT_TRUE(shell.type("quit\rhello\r", "got hello")) << shell.screen();
    const auto result = shell.finish();
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
  }
}

TEST(ShellTerminalTest, NewlineAfterAnUnterminatedTypedLineComesBeforeWhatItsHandlerWrites) {
  // Input on a terminal; standard output and standard error on one pipe.
  ProcessOptions options({"/bin/sh", "-c", "exec \"$0\" 2>&1", TEST_SHELL_PROGRAM});
  options.terminalInput = true;
  options.environment = {"TERM=dumb"};
  const auto result = run(options, "stderr\x04\x04");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output), printable("$: \nhandler wrote\n$: "));
}

}  // namespace
}  // namespace shell_test
