// The console's own behaviour, without the standard streams: how lines split into a command and
// its argument, which names add refuses, help, unknown commands, and independence of consoles.
#include "pelm_tools/console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "generated_input.h"
#include "printable.h"

namespace {

using pelm_tools::Console;
using testsupport::printable;

// A console whose commands "add", "list" and "a" record what they were given.
struct Recorded {
  std::vector<std::string> calls;  // "command(argument)"
  Console console{"notes"};

  Recorded() {
    for (const char* name : {"add", "list", "a"}) {
      console.add(
          name,
          [this, name](std::string_view argument) {
            calls.push_back(std::string(name) + "(" + std::string(argument) + ")");
          },
          std::string("the ") + name + " command");
    }
  }
};

TEST(ConsoleTest, LineSplitsIntoTheCommandAndTheRestAfterItsBlanks) {
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> calls;
    std::string errors;
  } cases[] = {
      {"a name and an argument", "add first note", {"add(first note)"}, ""},
      {"blanks at both ends and after the name",
       "  add \t first  note \t ",
       {"add(first  note)"},
       ""},
      {"tabs alone around the name", "\tlist\t", {"list()"}, ""},
      {"a name alone", "add", {"add()"}, ""},
      {"a name that is a prefix of another", "a b", {"a(b)"}, ""},
      {"an empty line does nothing", "", {}, ""},
      {"a line of blanks does nothing", " \t ", {}, ""},
      {"a word that names nothing", "ad d", {}, "notes: no command named 'ad'\n"},
      {"names are case-sensitive", "ADD x", {}, "notes: no command named 'ADD'\n"},
      {"the word is quoted and escaped",
       "n\x01pe\xff x",
       {},
       "notes: no command named 'n\\x01pe\\xff'\n"},
      {"a carriage return ends no word", "add\r", {}, "notes: no command named 'add\\r'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    testing::internal::CaptureStderr();
    recorded.console.execute(c.line);
    EXPECT_EQ(printable(testing::internal::GetCapturedStderr()), printable(c.errors));
    EXPECT_EQ(recorded.calls, c.calls);
  }
}

TEST(ConsoleTest, AddRefusesTakenEmptyAndBlankNames) {
  Recorded recorded;
  const std::string refused[] = {"add",
                                 "",
                                 "two words",
                                 "tab\there",
                                 "new\nline",
                                 "esc\x1b[2J",
                                 "return\r",
                                 "bell\a",
                                 "del\x7f",
                                 "c1\xc2\x9b",
                                 "cut\xc3",
                                 "bad\xff",
                                 std::string("nul\0", 4)};
  for (const std::string& name : refused) {
    SCOPED_TRACE(printable(name));
    EXPECT_FALSE(recorded.console.add(
        name, [](std::string_view) {}, "refused"));
  }
  EXPECT_EQ(recorded.console.names(), (std::vector<std::string>{"add", "list", "a"}));
  for (const char* name : {"more", "caf\xc3\xa9", "it's\\"}) {
    EXPECT_TRUE(recorded.console.add(
        name, [](std::string_view) {}, ""))
        << name;
  }
  EXPECT_EQ(recorded.console.names().back(), "it's\\");
}

TEST(ConsoleTest, HelpListsTheCommandsInTheOrderAddedUnlessTheProgramHasItsOwn) {
  Recorded recorded;
  testing::internal::CaptureStdout();
  recorded.console.execute("help");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "add   the add command\nlist  the list command\na     the a command\n");

  recorded.console.add(
      "help",
      [&](std::string_view argument) {
        recorded.calls.push_back("own help(" + std::string(argument) + ")");
      },
      "");
  testing::internal::CaptureStdout();
  recorded.console.execute("help add");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"own help(add)"});
}

TEST(ConsoleTest, HelpTextsAndTheConsolesNameReachTheTerminalEscaped) {
  Console console("no\x1b[2Jtes");
  console.add(
      "clear", [](std::string_view) {}, "clears\x1b[2J the screen\nand says so\ton a line");
  console.add(
      "x", [](std::string_view) {}, "caf\xc3\xa9, it's \\ fine");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.execute("help");
  console.execute("nope");
  EXPECT_EQ(printable(testing::internal::GetCapturedStdout()),
            printable("clear  clears\\x1b[2J the screen\n       and says so\\ton a line\n"
                      "x      caf\xc3\xa9, it's \\ fine\n"));
  EXPECT_EQ(printable(testing::internal::GetCapturedStderr()),
            printable("no\\x1b[2Jtes: no command named 'nope'\n"));
}

TEST(ConsoleTest, UnknownHandlerGetsTheWholeLineInsteadOfTheReport) {
  Recorded recorded;
  std::vector<std::string> unknown;
  recorded.console.onUnknown([&](std::string_view line) { unknown.emplace_back(line); });
  testing::internal::CaptureStderr();
  recorded.console.execute("  what is this  ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(unknown, std::vector<std::string>{"what is this"});
}

TEST(ConsoleTest, ACommandMayAddCommandsWhileItRuns) {
  Console console("notes");
  std::vector<std::string> calls;
  console.add(
      "grow",
      [&](std::string_view argument) {
        for (int i = 0; i < 1000; ++i) {
          console.add(
              "added" + std::to_string(i), [](std::string_view) {}, "");
        }
        calls.emplace_back(argument);  // the running command's own state, after the additions
      },
      "");
  console.execute("grow once");
  console.execute("added999");
  EXPECT_EQ(calls, std::vector<std::string>{"once"});
  EXPECT_EQ(console.names().size(), 1001u);
}

TEST(ConsoleTest, ConsolesKeepTheirOwnCommandsAndStateOnAnyThread) {
  // Two consoles with the same command name, each counting into its own state; one per thread.
  const auto countLines = [](const std::string& name, int lines) {
    Console console(name);
    int count = 0;
    std::string last;
    console.add(
        "count",
        [&](std::string_view argument) {
          ++count;
          last = argument;
        },
        "");
    for (int i = 0; i < lines; ++i) {
      console.execute("count " + std::to_string(i));
    }
    return std::to_string(count) + " " + last;
  };
  std::string first;
  std::string second;
  std::thread one([&] { first = countLines("one", 1000); });
  std::thread two([&] { second = countLines("two", 10); });
  one.join();
  two.join();
  EXPECT_EQ(first, "1000 999");
  EXPECT_EQ(second, "10 9");
}

// A console run over the caller's streams: prompts and help on `out`, reports on `err`.
struct StreamRun {
  int status = -1;
  std::string out;
  std::string err;
};

StreamRun runOverStreams(Console& console, std::istream& in) {
  std::ostringstream out;
  std::ostringstream err;
  StreamRun run;
  run.status = console.run(in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(ConsoleStreamsTest, RunsOverTheCallersStreamsUntilTheInputEndsOrAStop) {
  Recorded recorded;
  recorded.console.setPrompt("> ");
  recorded.console.add(
      "quit", [&](std::string_view) { recorded.console.stop(); }, "leave");
  std::istringstream in("add one\nhelp\nnope x\nquit\nadd two\n");
  const StreamRun run = runOverStreams(recorded.console, in);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"add(one)"});
  EXPECT_EQ(run.out,
            "> > add   the add command\nlist  the list command\na     the a command\n"
            "quit  leave\n> > ");
  EXPECT_EQ(run.err, "notes: no command named 'nope'\n");
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest)) << "the line after quit is left unread";
  EXPECT_EQ(rest, "add two");

  std::istringstream last("list");
  EXPECT_EQ(runOverStreams(recorded.console, last).status, 0);
  EXPECT_EQ(recorded.calls.back(), "list()") << "an unterminated last line runs";
}

// A stream buffer whose every read fails, as a device error would.
class FailingInput : public std::streambuf {
 protected:
  int_type underflow() override { throw std::runtime_error("device error"); }
};

TEST(ConsoleStreamsTest, FailuresOfTheStreamsAreReportedOnErr) {
  Recorded recorded;
  FailingInput failing;
  std::istream broken(&failing);
  const StreamRun unreadable = runOverStreams(recorded.console, broken);
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "notes: read error\n");

  std::istringstream in("add x\n");
  std::ostream unwritable(nullptr);
  std::ostringstream err;
  EXPECT_EQ(recorded.console.run(in, unwritable, err), 1);
  EXPECT_EQ(err.str(), "notes: write error\n");
  EXPECT_TRUE(recorded.calls.empty()) << "nothing is read once the prompt fails";
}

// Lines past 64 KiB: a long argument, and a long line that onUnknown takes, arrive whole; a
// first word longer than every name is reported (the word alone) as a short one would be.
TEST(ConsoleStreamsTest, LongLinesArriveWholeUnlessTheirFirstWordNamesNothing) {
  const std::string big(200000, 'w');
  Recorded recorded;
  std::istringstream in("add " + big + "\n" + big + "\xe2\x82\xac\x01 and more " + big + "\n  " +
                        big + "\nlist\n");
  const StreamRun run = runOverStreams(recorded.console, in);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"add(" + big + ")", "list()"}));
  EXPECT_EQ(run.err, "notes: no command named '" + big + "\xe2\x82\xac\\x01'\n" +
                         "notes: no command named '" + big + "'\n");

  std::vector<std::string> unknown;
  recorded.console.onUnknown([&](std::string_view line) { unknown.emplace_back(line); });
  std::istringstream taken(big + " x\n");
  EXPECT_EQ(runOverStreams(recorded.console, taken).err, "");
  EXPECT_EQ(unknown, std::vector<std::string>{big + " x"});
}

TEST(ConsoleStreamsTest, AWordThatNamesNothingIsReportedWhileItIsRead) {
  Recorded recorded;
  testsupport::GeneratedInput generated(" \t", 16 << 20, 'x', " tail\nlist\n");
  std::istream in(&generated);
  std::ostringstream out;
  testsupport::FirstWriteObserver observer(generated);
  std::ostream err(&observer);
  EXPECT_EQ(recorded.console.run(in, out, err), 0);
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"list()"});
  EXPECT_EQ(observer.written, std::string("notes: no command named '").size() + (16u << 20) + 2);
  EXPECT_LT(observer.readAtFirstWrite, std::size_t{1} << 20)
      << "the report began before the 16 MiB word was read";
}

}  // namespace
