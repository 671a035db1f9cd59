// Runs a console built on pelm_tools::Console (see test_console.cpp) as a user would: on pipes,
// with output that cannot be written or input that cannot be read, and at a terminal with the
// editor: Tab completion of command names, and the history file across two runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "printable.h"
#include "process.h"
#include "terminal_session.h"
#include "tmux_session.h"

namespace {

using namespace testsupport;

TEST(ConsoleProgramTest, RunsCommandsWithArgumentsUntilStopped) {
  const auto result =
      run(ProcessOptions({TEST_CONSOLE_PROGRAM}),
          "say  hello there \nhelp\nhelp say\nhelp me\ncount\n\nnope x\ncount\nquit\n"
          "say late\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "notes> said 'hello there'\nnotes> say    write the text back\n"
            "count  count the calls\nquit   leave the console\nhelp   list the commands, or show "
            "one's help: help [NAME]\n"
            "notes> write the text back\n"
            "notes> notes> count 1\nnotes> notes> notes> count 2\nnotes> ");
  EXPECT_EQ(result.errors, "notes: no command named 'me'\nnotes: no command named 'nope'\n")
      << "help of a name that is no command is reported as the command would be";
}

// help counts its column in the display width that the locale the environment names gives,
// though the program never called setlocale(): two columns for each of these two characters,
// none for a combining mark.
TEST(ConsoleProgramTest, HelpCountsColumnsInTheEnvironmentsLocale) {
  ProcessOptions options({TEST_CONSOLE_PROGRAM});
  options.environment = {"TEST_CONSOLE_WIDE=1", "LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"};
  const auto result = run(options, "help\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output),
            printable("notes> say    write the text back\ncount  count the calls\n"
                      "quit   leave the console\n\xe5\x90\x8d\xe5\x89\x8d   names\n"
                      "a\xcc\x81      accented\nhelp   list the commands, or show one's help: help "
                      "[NAME]\nnotes> "));
}

// On a pipe, a line taken from stdio's buffer keeps its argument while the command reads the
// input itself (which refills that buffer), and a line whose name ends exactly where the loop
// stops collecting is carried out.
TEST(ConsoleProgramTest, LinesOnAPipeKeepTheirArgumentsAndAreCarriedOutAtTheLimit) {
  const std::string read(70000, 'z');
  ProcessOptions options({TEST_CONSOLE_PROGRAM});
  options.environment = {"TEST_CONSOLE_READIN=1"};
  const auto result =
      run(options, "say x\nreadin abc\n" + read + "\n" + std::string(65532, ' ') + "count x\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "notes> said 'x'\nnotes> read 70000 bytes, argument 'abc'\nnotes> count 1\nnotes> ");
  EXPECT_EQ(result.errors, "");
}

// Over the standard C++ streams as any streams, what a command wrote to std::cout, which
// std::cin is tied to, is out before the run waits for the next line.
TEST(ConsoleProgramTest, OverStreamsTheInputsTieIsFlushedBeforeEachWait) {
  ProcessOptions options({TEST_CONSOLE_PROGRAM});
  options.environment = {"TEST_CONSOLE_STREAMS=1"};
  Process console(options);
  console.write("say x\n");
  ASSERT_TRUE(console.waitForOutput("said 'x'\n", 10s)) << "written while the next line waits";
  console.write("say y\n");
  console.closeInput();
  const auto result = console.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "said 'x'\nsaid 'y'\n");
  EXPECT_EQ(result.errors, "notes> notes> notes> ");
}

// A SIGINT sent to a console on a pipe while a command runs interrupts the command alone.
TEST(ConsoleProgramTest, ASigintToAConsoleOnAPipeInterruptsTheCommand) {
  ProcessOptions options({TEST_CONSOLE_PROGRAM});
  options.environment = {"TEST_CONSOLE_INTERRUPT=1"};
  Process console(options);
  console.write("sleep\n");
  ASSERT_TRUE(console.waitForOutput("sleeping\n", 10s)) << printable(console.output());
  ASSERT_EQ(::kill(console.pid(), SIGINT), 0);
  ASSERT_TRUE(console.waitForOutput("interrupted\n", 10s)) << printable(console.output());
  console.write("say x\n");
  console.closeInput();
  const auto result = console.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "notes> sleeping\ninterrupted\nnotes> said 'x'\nnotes> ");
}

TEST(ConsoleProgramTest, ArgumentOfAnyLengthArrivesWhole) {
  const std::string text(300000, 'w');  // past the 64 KiB that the shell's own lines stop at
  const auto result = run(ProcessOptions({TEST_CONSOLE_PROGRAM}), "say " + text + "\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "notes> said '" + text + "'\nnotes> ");
}

TEST(ConsoleProgramTest, EndOfInputEndsTheRunAndFailuresAreReported) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string outputPath;
    int status;
    std::string errors;
  } cases[] = {
      {"end of input", {TEST_CONSOLE_PROGRAM}, "", 0, ""},
      {"output that cannot be written",
       {TEST_CONSOLE_PROGRAM},
       "/dev/full",
       1,
       "notes: write error: No space left on device\n"},
      {"input that is closed",
       {"/bin/sh", "-c", "exec \"$0\" <&-", TEST_CONSOLE_PROGRAM},
       "",
       1,
       "notes: read error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options(c.argv);
    options.outputPath = c.outputPath;
    const auto result = run(options, "count\n");
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(result.errors, c.errors);
  }
}

// Has the console's printing thread print `lines`: the file that it watches appears whole.
void printThroughTheConsole(const TemporaryDirectory& files, const std::string& lines) {
  const std::string written = files.writeFile("prints.new", lines);
  ASSERT_EQ(std::rename(written.c_str(), (files.path() + "/prints").c_str()), 0);
}

// On pipes, what another thread prints while the console waits for a line is written at once,
// after the prompt, on a line of its own, and the prompt follows it; the lines read go on.
TEST(ConsoleProgramTest, TextsPrintedFromAnotherThreadOnPipesComeBetweenLines) {
  TemporaryDirectory files;
  ProcessOptions options({TEST_CONSOLE_PROGRAM});
  options.environment = {"TEST_CONSOLE_PRINTS=" + files.path() + "/prints"};
  Process console(options);
  ASSERT_TRUE(console.waitForOutput("notes> ", 10s)) << printable(console.output());
  // One text at a time: texts printed before the run begins to wait share the prompt after them.
  printThroughTheConsole(files, "tick 1\n");
  ASSERT_TRUE(console.waitForOutput("tick 1\nnotes> ", 10s)) << printable(console.output());
  printThroughTheConsole(files, "tick 2\n");
  ASSERT_TRUE(console.waitForOutput("tick 2\nnotes> ", 10s)) << printable(console.output());
  console.write("say after\n");
  ASSERT_TRUE(console.waitForOutput("said 'after'\nnotes> ", 10s)) << printable(console.output());
  console.closeInput();
  const auto result = console.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(printable(result.output),
            printable("notes> \ntick 1\nnotes> \ntick 2\nnotes> said 'after'\nnotes> "));
  EXPECT_EQ(result.errors, "");
}

#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)

// At a terminal, what another thread prints while a line is half typed shows above it, each
// line alone; the prompt and the typed text are drawn again below, the cursor where it was, and
// the line goes on to be entered whole.
TEST(ConsoleProgramTest, TextsPrintedFromAnotherThreadShowAboveTheLineBeingTyped) {
  TemporaryDirectory files;
  TmuxSession tmux;
  if (!tmux.available()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ASSERT_TRUE(tmux.start("env HOME=" + files.path() + " EDITRC=" + files.path() +
                             "/none TEST_CONSOLE_PRINTS=" + files.path() + "/prints " +
                             TEST_CONSOLE_PROGRAM,
                         40, 10));
  ASSERT_EQ(tmux.screenShows("notes>").substr(0, 6), "notes>");
  // The rows of 40 columns that `text` fills.
  const auto rows = [](const std::string& text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size(); at += 40) {
      shown += text.substr(at, 40) + "\n";
    }
    return shown;
  };
  // A line that wraps, with the cursor moved back into its first row.
  const std::string typed = "say half typed " + std::string(30, 'w');
  tmux.sendKeys("-l '" + typed + "'");
  const std::string shown = rows("notes> " + typed);
  ASSERT_EQ(printable(tmux.screenShows(shown).substr(0, shown.size())), printable(shown));
  tmux.sendKeys("Home Right Right Right Right");
  printThroughTheConsole(files, "tick 1\ntick 2\n");
  const std::string printed = "tick 1\ntick 2\n" + shown;
  EXPECT_EQ(printable(tmux.screenShows(printed).substr(0, printed.size())), printable(printed));
  printThroughTheConsole(files, "tick 3\n");
  // Shown before the next key, which would otherwise race the printing thread's next look.
  const std::string third = "tick 1\ntick 2\ntick 3\n" + shown;
  EXPECT_EQ(printable(tmux.screenShows(third).substr(0, third.size())), printable(third));
  tmux.sendKeys("-l X");
  tmux.sendKeys("Enter");
  const std::string line = "say X" + typed.substr(4);
  const std::string entered = "tick 1\ntick 2\ntick 3\n" + rows("notes> " + line) +
                              rows("said '" + line.substr(4) + "'") + "notes>";
  EXPECT_EQ(printable(tmux.screenShows(entered).substr(0, entered.size())), printable(entered));
}

// A paste after typed text goes into the line and draws it again once, with one prompt: the
// screen shows the line as typed and pasted, the pasted tab spaced as the terminal spaces it and
// the newline as a line break.
TEST(ConsoleProgramTest, APasteAfterTypedTextDrawsTheLineOnce) {
  TemporaryDirectory files;
  TmuxSession tmux;
  if (!tmux.available()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ASSERT_TRUE(tmux.start(
      "env HOME=" + files.path() + " EDITRC=" + files.path() + "/none " + TEST_CONSOLE_PROGRAM, 60,
      10));
  ASSERT_EQ(tmux.screenShows("notes>").substr(0, 6), "notes>");
  tmux.sendKeys("-l 'say one '");
  ASSERT_EQ(tmux.screenShows("notes> say one").substr(0, 14), "notes> say one");
  tmux.sendKeys("-l '\x1b[200~abc\tdef\nghi\x1b[201~'");
  const std::string shown = "notes> say one abc      def\nghi\n\n";
  EXPECT_EQ(printable(tmux.screenShows(shown).substr(0, shown.size())), printable(shown));
}

// Ctrl-C at the console's terminal: during a command that checks interrupted(), it interrupts
// the command and the console goes on; a command that takes no notice is left with a second
// one, which ends the program; at the prompt it drops the line, also where the program has a
// SIGINT handler of its own, which is called only while a command runs.
TEST(ConsoleProgramTest, CtrlCInterruptsTheRunningCommandAndKeepsTheConsole) {
  {
    SCOPED_TRACE("a command that checks");
    TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm", {"TEST_CONSOLE_INTERRUPT=1"});
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    ASSERT_TRUE(console.type("sleep\r", "sleeping\r\n")) << console.screen();
    ASSERT_TRUE(console.type("\x03", "interrupted\r\n")) << console.screen();
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    ASSERT_TRUE(console.type("say after\r", "said 'after'\r\n")) << console.screen();
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    console.type("\x04");
    const auto result = console.finish();
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
  }
  {
    SCOPED_TRACE("a command that takes no notice");
    TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm", {"TEST_CONSOLE_INTERRUPT=1"});
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    ASSERT_TRUE(console.type("spin\r", "spinning\r\n")) << console.screen();
    ASSERT_TRUE(console.type("\x03", "goes on\r\n")) << console.screen();
    console.type("\x03");
    const auto result = console.finish();
    ASSERT_TRUE(result.signalled()) << result.describe();
    EXPECT_EQ(result.signal(), SIGINT);
  }
  {
    SCOPED_TRACE("the program's own handler");
    TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm",
                            {"TEST_CONSOLE_INTERRUPT=1", "TEST_CONSOLE_OWN_SIGINT=1"});
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    ASSERT_TRUE(console.type("say half", "say half")) << console.screen();
    ASSERT_TRUE(console.type("\x03", "notes> ")) << "the line dropped: " << console.screen();
    ASSERT_TRUE(console.type("say whole\r", "said 'whole'\r\n")) << console.screen();
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    ASSERT_TRUE(console.type("sleep\r", "sleeping\r\n")) << console.screen();
    ASSERT_TRUE(console.type("\x03", "own handler\r\ninterrupted\r\n")) << console.screen();
    ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
    console.type("\x04");
    const auto result = console.finish();
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.output.find("said 'half'"), std::string::npos);
    EXPECT_EQ(result.output.find("own handler"), result.output.rfind("own handler"))
        << "called once, while the command ran: " << printable(result.output);
  }
}

// The counts of the eventfd descriptors that `pid` holds, as /proc shows them.
std::vector<std::string> eventCountsOf(pid_t pid) {
  std::vector<std::string> counts;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  for (int descriptor = 0; descriptor < 64; ++descriptor) {
    const std::string info = contentsOf(folder + "/" + std::to_string(descriptor));
    if (const std::size_t at = info.find("eventfd-count:"); at != std::string::npos) {
      const std::size_t value = info.find_first_not_of(' ', at + 14);
      counts.push_back(info.substr(value, info.find('\n', value) - value));
    }
  }
  return counts;
}

// Once a text printed from another thread is drawn at the terminal, the wake that brought it is
// taken: the editor waits again without being woken for nothing, over and over.
TEST(ConsoleProgramTest, ATextDrawnAtTheTerminalLeavesNoWakePending) {
  TemporaryDirectory files;
  TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm",
                          {"TEST_CONSOLE_PRINTS=" + files.path() + "/prints"});
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  ASSERT_TRUE(console.type("say a", "say a")) << console.screen();
  printThroughTheConsole(files, "hello\n");
  ASSERT_TRUE(console.waitFor("hello")) << console.screen();
  ASSERT_TRUE(console.waitFor("notes> say a")) << console.screen();
  const pid_t pid = console.process().pid();
  EXPECT_TRUE(eventually([&] {
    const std::vector<std::string> counts = eventCountsOf(pid);
    return counts == std::vector<std::string>{"0"};
  })) << "the editor's wake, read empty: "
      << testing::PrintToString(eventCountsOf(pid));
  console.type("\x15\x04");
  const auto result = console.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
}

// The console at a terminal with the editor, its history in `history`. Types each step's keys
// once the output shows what the step before expects and the prompt after it, as a person
// would, then ends the input.
ProcessResult typeAtTheConsole(const std::string& history, const std::vector<Step>& steps,
                               std::vector<std::string> environment = {}) {
  environment.push_back("TEST_CONSOLE_HISTORY=" + history);
  TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm", environment);
  EXPECT_TRUE(console.waitFor("notes> ")) << console.screen();
  for (const Step& step : steps) {
    EXPECT_TRUE(console.type(step.keys, step.shown))
        << "waiting for " << printable(step.shown) << ", seen: " << console.screen();
    EXPECT_TRUE(console.waitFor("notes> ")) << console.screen();
  }
  console.type("\x04");
  return console.finish();
}

// Editing at the console as a person types: what each key leaves in the line and in the history.
TEST(ConsoleProgramTest, KeysEditTheLineAndTheHistory) {
  std::string pasted;
  for (int i = 0; i <= 1000; ++i) {
    pasted += (i == 0 ? "" : "\n") + std::string("say ") + std::to_string(i);
  }
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> environment;
    bool historyFile;
    std::string neverShown;
  } cases[] = {
      {"Alt-Y not right after a yank beeps and changes nothing",
       {{"ab\x01\x0b"
         "cd\x01\x0b\x19z\x1by\x01say \r",
         "said 'cdz'\r\n"}},
       {},
       true,
       ""},
      {"the later lines of a pasted block are in the history",
       {{"\x1b[200~say one\nsay two\x1b[201~\r", "said 'two'\r\n"}, {"\x1b[A\r", "said 'two'\r\n"}},
       {},
       true,
       ""},
      {"Alt-. takes the last word of the last line that was not empty",
       {{"say a b\r", "said 'a b'\r\n"}, {"\r", "\r\n"}, {"say \x1b.\r", "said 'b'\r\n"}},
       {},
       true,
       ""},
      {"the line's newline is no empty line of its own",
       {{"say a\r", "said 'a'\r\n"}},
       {"TEST_CONSOLE_EMPTY=1"},
       true,
       "empty line"},
      {"without a file, the oldest of 1000 kept lines goes first",
       {{"\x1b[200~" + pasted + "\x1b[201~\r", "said '1000'\r\n"},
        {"\x04", "second run\r\n"},
        {"\x1b[A\x1b[A\r", "said '999'\r\n"}},
       {"TEST_CONSOLE_RUNS=2"},
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory files;
    const auto result =
        typeAtTheConsole(c.historyFile ? files.path() + "/history" : "", c.steps, c.environment);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
    EXPECT_EQ(result.errors, "");
    if (!c.neverShown.empty()) {
      EXPECT_EQ(result.output.find(c.neverShown), std::string::npos) << printable(result.output);
    }
  }
}

// Completing "co" and "coun" both run count, which goes from 1 to 2. In between, Tab after "say "
// must leave "co" alone: completed there too, it would print "said 'count'".
TEST(ConsoleProgramTest, TabCompletesCommandNamesOnlyAsTheFirstWord) {
  TemporaryDirectory files;
  const auto result = typeAtTheConsole(
      files.path() + "/history",
      {{"co\t\r", "count 1\r\n"}, {"say co\t\r", "said 'co'\r\n"}, {"coun\t\r", "count 2\r\n"}});
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
  EXPECT_EQ(result.errors, "");
}

// Tab completes what the typed text begins, the built-in help among the names unless the
// program has a help of its own, which is then offered once.
TEST(ConsoleProgramTest, TabCompletesTheStartsOfNamesAndOfHelp) {
  const struct {
    const char* name;
    std::string keys;
    std::string shown;
    std::vector<std::string> environment;
    std::string errors;
    std::string neverShown;
  } cases[] = {
      {"the built-in help", "he\t\r", "say  ", {}, "", ""},
      {"a text inside a name completes nothing",
       "ay\t\r",
       "\r\n",
       {},
       "notes: no command named 'ay'\n",
       ""},
      {"the program's own help, offered once",
       "he\t\t\r",
       "own help\r\n",
       {"TEST_CONSOLE_OWN_HELP=1"},
       "",
       "help  help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory files;
    const auto result =
        typeAtTheConsole(files.path() + "/history", {{c.keys, c.shown}}, c.environment);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
    EXPECT_EQ(result.errors, c.errors);
    if (!c.neverShown.empty()) {
      EXPECT_EQ(result.output.find(c.neverShown), std::string::npos) << printable(result.output);
    }
  }
}

// A candidate is inserted as text that splits back to itself: quotes, backslashes, a newline
// (which ends no line), ESC, C1 controls and bytes that are not UTF-8 are written escaped, and
// listed so; the word completed is the last one outside quotes, after the words before it.
TEST(ConsoleProgramTest, TabInsertsEachCandidateAsTextThatSplitsBackToIt) {
  const struct {
    const char* name;
    std::string keys;
    std::string shown;
    std::string errors;
  } cases[] = {
      {"a quote", "oc it\t\r", "got [it's]\r\n", ""},
      {"a backslash", "oc ba\t\r", "got [back\\slash]\r\n", ""},
      {"a newline, which ends no line", "oc ke\t\r", "got [key\\x0aquit]\r\n", ""},
      {"ESC and BEL", "oc es\t\r", "got [esc\\x1b]0;title\\x07]\r\n", ""},
      {"a C1 control", "oc cs\t\r", "got [csi\\xc2\\x9b2J]\r\n", ""},
      {"a byte that is not UTF-8", "oc xf\t\r", "got [xff\\xff]\r\n", ""},
      {"listed escaped", "oc ls\t\t", "\r\nls$'\\x1b'[2Ja  ls$'\\x1b'[2Jb\r\n", ""},
      {"after a single-quoted word with a backslash", "oc 'x\\' w\t\r", "got [x\\] [w1]\r\n", ""},
      {"after a word ended by a pasted tab", "\x1b[200~oc x\tw\x1b[201~\t\r", "got [x] [w1]\r\n",
       ""},
      {"none inside an open quote", "oc \"it\t\r", "\r\n",
       "notes: oc: unterminated \" in '\"it'\n"},
      {"a long option", "grep --ma\t 3 x\r", "grep max 3 format -\r\n", ""},
      {"an option's choices", "grep -f j\t x\r", "grep max - format json\r\n", ""},
      {"a choice after =", "grep --format=p\t x\r", "grep max - format plain\r\n", ""},
      {"the options listed after -", "grep -\t\t", "--ignore-case  --max  --format  --help\r\n",
       ""},
      {"a sub-console's command", "users rem\t al\t\t", "alice  albert\r\n", ""},
      {"a sub-console's completer", "users remove b\t\r", "removed bob\r\n", ""},
      {"help's word: a command or a topic", "help quo\t\r", "how words split\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory files;
    std::vector<Step> steps = {{c.keys, c.shown}};
    if (c.keys.back() == '\t') {
      // A listing: the line is typed on and ended.
      steps.push_back(c.keys.rfind("oc", 0) == 0      ? Step{"a\r", "got [ls\\x1b[2Ja]\r\n"}
                      : c.keys.rfind("users", 0) == 0 ? Step{"ice\r", "removed alice\r\n"}
                                                      : Step{"\x15\r", "\r\n"});
    }
    const auto result = typeAtTheConsole(files.path() + "/history", steps, {"TEST_CONSOLE_OPEN=1"});
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output.find("\x1b]0;title"), std::string::npos) << "nothing raw was shown";
    EXPECT_EQ(result.output.find("\x1b[2J"), std::string::npos);
  }
}

TEST(ConsoleProgramTest, HistoryFileCarriesLinesIntoTheNextRun) {
  TemporaryDirectory files;
  const std::string history = files.path() + "/history";
  auto result = typeAtTheConsole(history, {{"say first run\r", "said 'first run'\r\n"}});
  ASSERT_TRUE(result.exited()) << result.describe();
  struct stat status = {};
  ASSERT_EQ(::stat(history.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "what was typed is the user's alone";

  // Up arrow, then Enter. This is a new process, so the line it recalls can only have come from
  // the file.
  result = typeAtTheConsole(history, {{"\x1b[A\r", "said 'first run'\r\n"}});
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.errors, "");
}

// A console whose history file another process holds (one stopped during its save) does not
// wait on it: the line runs, and it is saved with the next one once the file is free.
TEST(ConsoleProgramTest, AHistoryFileHeldByAnotherProcessHoldsUpNoLine) {
  TemporaryDirectory files;
  const std::string history = files.writeFile("history", "_HiStOrY_V2_\nsay\\040old\n");
  StoppedLockHolder holder(history);
  ASSERT_TRUE(holder.held());
  TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm", {"TEST_CONSOLE_HISTORY=" + history});
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  EXPECT_TRUE(console.type("say held\r", "said 'held'\r\n")) << console.screen();
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  holder.release();
  EXPECT_TRUE(console.type("say free\r", "said 'free'\r\n")) << console.screen();
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  console.type("\x04");
  const auto result = console.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(contentsOf(history), "_HiStOrY_V2_\nsay\\040old\nsay\\040held\nsay\\040free\n");
}

// Tab after a command's name completes its argument to what the command's completer offers:
// as far as the candidates agree, a second Tab lists them, and a candidate with a blank is
// written so that it splits back to itself.
TEST(ConsoleProgramTest, TabCompletesArgumentsThroughTheCommandsCompleter) {
  TemporaryDirectory files;
  const auto result = typeAtTheConsole(files.path() + "/history",
                                       {{"open al\t\t", "\r\nalpha  alpine\r\n"},
                                        {"ha\r", "opened 'alpha'\r\n"},
                                        {"open m\t\r", "opened 'my key'\r\n"},
                                        {"say m\t\r", "said 'm'\r\n"}},
                                       {"TEST_CONSOLE_OPEN=1"});
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
  EXPECT_NE(result.output.find("y\\ key"), std::string::npos)
      << "the blank written escaped: " << printable(result.output);
  EXPECT_EQ(result.errors, "");
}

TEST(ConsoleProgramTest, CtrlRSearchesTheHistoryBackwards) {
  TemporaryDirectory files;
  const auto result =
      typeAtTheConsole(files.path() + "/history", {{"say alpha\r", "said 'alpha'\r\n"},
                                                   {"say beta\r", "said 'beta'\r\n"},
                                                   {"\022alp\r", "said 'alpha'\r\n"}});
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0) << printable(result.output);
  EXPECT_EQ(result.errors, "");
}

TEST(ConsoleProgramTest, HistoryKeepsMoreThanAHundredLinesInTheSessionAndTheFile) {
  TemporaryDirectory files;
  const std::string history = files.path() + "/history";
  std::vector<Step> steps;
  for (int n = 1; n <= 150; ++n) {
    steps.push_back({"say " + std::to_string(n) + "\r", "said '" + std::to_string(n) + "'\r\n"});
  }
  // Up as many times recalls the first, still in the session's own history.
  std::string up;
  for (int n = 1; n <= 150; ++n) {
    up += "\x1b[A";
  }
  steps.push_back({up + "\r", "said '1'\r\n"});
  const auto result = typeAtTheConsole(history, steps);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  // The file's lines after its first, the format's own: one for each line typed, oldest first.
  const std::string saved = contentsOf(history);
  std::vector<std::string> lines;
  for (std::size_t at = saved.find('\n') + 1; at < saved.size();) {
    const std::size_t end = saved.find('\n', at);
    lines.push_back(saved.substr(at, end - at));
    at = end == std::string::npos ? saved.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 151U) << saved;
  EXPECT_EQ(lines.front(), "say\\0401");
  EXPECT_EQ(lines[149], "say\\040150");
  EXPECT_EQ(lines.back(), "say\\0401") << "the recalled line, typed again";
}

TEST(ConsoleProgramTest, ASecondRunRecallsTheFirstRunsLinesWithoutAFile) {
  TerminalSession console({TEST_CONSOLE_PROGRAM}, "xterm", {"TEST_CONSOLE_RUNS=2"});
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  ASSERT_TRUE(console.type("say from the first run\r", "said 'from the first run'\r\n"))
      << console.screen();
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  ASSERT_TRUE(console.type("\x04", "second run\r\nnotes> ")) << console.screen();
  ASSERT_TRUE(console.type("\x1b[A\r", "said 'from the first run'\r\n")) << console.screen();
  ASSERT_TRUE(console.waitFor("notes> ")) << console.screen();
  console.type("\x04");
  const auto result = console.finish();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.errors, "");
}

TEST(ConsoleProgramTest, HistoryFileThatCannotBeUsedGivesOneWarning) {
  TemporaryDirectory files;
  const struct {
    const char* name;
    std::string path;
    std::string warning;
    bool longLine;  // a line is typed whose saved form is past 1 MiB
  } cases[] = {
      {"in a folder that does not exist", files.path() + "/none/history",
       "notes: cannot write the history file '" + files.path() +
           "/none/history': No such file or directory\n",
       false},
      {"a folder", files.path(),
       "notes: cannot read the history file '" + files.path() + "': not a regular file\n", false},
      {"a device", "/dev/zero",
       "notes: cannot read the history file '/dev/zero': not a regular file\n", false},
      {"under a file", files.writeFile("plain", "") + "/history",
       "notes: cannot read the history file '" + files.path() +
           "/plain/history': Not a directory\n",
       false},
      {"a line too long to keep, the others saved", files.path() + "/long",
       "notes: cannot keep a line longer than 1 MiB as saved in the history file '" + files.path() +
           "/long': left out of it\n",
       true},
  };
  // Its blanks are saved as four bytes each.
  std::string blanks;
  while (blanks.size() < 600'000) {
    blanks += "w ";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = {{"say one\r", "said 'one'\r\n"}};
    if (c.longLine) {
      steps.push_back({"\x1b[200~say " + blanks + "\x1b[201~\r", "'\r\n"});
    }
    steps.push_back({"say two\r", "said 'two'\r\n"});
    const auto result = typeAtTheConsole(c.path, steps);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.errors, c.warning);
    if (c.longLine) {
      EXPECT_EQ(contentsOf(c.path), "_HiStOrY_V2_\nsay\\040one\nsay\\040two\n");
    }
  }
}

#endif

}  // namespace
