// The console's own behaviour, without the standard streams: how lines split into a command and
// its argument, which names add refuses, help, unknown commands, and independence of consoles.
#include "pelm_tools/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "generated_input.h"
#include "printable.h"
#include "process.h"
#include "test_buffers.h"

namespace {

using pelm_tools::Console;
using testsupport::printable;

// A console whose commands "add", "list" and "a" record what they were given.
struct Recorded {
  std::vector<std::string> calls;  // "command(argument)"
  Console console{"notes"};

  // The handlers capture `this`, so a Recorded must stay where it was constructed: a copy's
  // commands would record into the first object. `name` is captured as a pointer, which stays
  // valid because it points at a string literal.
  Recorded() {
    // The order matters: names() and the help listing are compared with add, list, a in this
    // order. The name "a" also begins "add", which shows that lookup compares the whole word and
    // not a prefix.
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
    // Stays empty where no command is expected to run, which is the case both for a blank line and
    // for an unknown name; `errors` tells the two apart, since a blank line reports nothing.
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
    // A fresh recorder per row, so that `calls` holds what this row did and nothing from the rows
    // before it.
    Recorded recorded;
    // execute works outside a run here, so its reports go to the process's standard error. The
    // capture has to start before the line is executed, and fetching it below ends it, which must
    // happen before the next row can start another.
    testing::internal::CaptureStderr();
    recorded.console.execute(c.line);
    EXPECT_EQ(printable(testing::internal::GetCapturedStderr()), printable(c.errors));
    EXPECT_EQ(recorded.calls, c.calls);
  }
}

TEST(ConsoleTest, AddRefusesTakenEmptyAndBlankNames) {
  Recorded recorded;
  // Covers a taken name, the empty one, blanks, control bytes, and bytes that are not whole UTF-8:
  // \xc2\x9b encodes the control character U+009B, \xc3 opens a character that is cut short, and
  // \xff occurs nowhere in UTF-8. The last entry is given its length of 4, because a string built
  // from the plain literal would stop before the NUL.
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
  // A refused add leaves no trace: the three names stand in their old order. The built-in help is
  // not among them, although execute answers to it.
  EXPECT_EQ(recorded.console.names(), (std::vector<std::string>{"add", "list", "a"}));
  // Bytes above 0x7f are fine when they form whole characters, as the two of \xc3\xa9 do, and so
  // are a quote and a backslash. New names go to the end of the list.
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
  // The help texts line up in a column two blanks after the widest name. Here that is "list" or
  // "help" with 4 letters, so "add" is followed by 3 blanks and "a" by 5. The built-in help comes
  // after the added commands.
  recorded.console.execute("help");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "add   the add command\nlist  the list command\na     the a command\n"
            "help  list the commands, or show one's help: help [NAME]\n");
  // help of help, and topics listed after the commands.
  EXPECT_TRUE(recorded.console.addTopic("quoting", "how words split\nin two lines"));
  EXPECT_TRUE(recorded.console.addTopic("keys", "the editor's keys"));
  // Topics share one set of names with the commands and the built-in help, and the form of a
  // topic's name is checked too: the empty string, a blank inside and a control byte are refused
  // here as they are for add.
  for (const char* refused : {"quoting", "add", "help", "", "a b", "x\x1b"}) {
    EXPECT_FALSE(recorded.console.addTopic(refused, "text")) << printable(refused);
  }
  testing::internal::CaptureStdout();
  recorded.console.execute("help");
  recorded.console.execute("help help");
  // A topic's text is written whole, over both its lines, and a newline is added at its end, since
  // the text given to addTopic has none.
  recorded.console.execute("help quoting");
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "add   the add command\nlist  the list command\na     the a command\n"
      "help  list the commands, or show one's help: help [NAME]\nhelp topics:  quoting  keys\n"
      "list the commands, or show one's help: help [NAME]\nhelp alone lists each command with the "
      "first line of its help, then the "
      "help topics;\nhelp NAME writes the whole help of the command or topic NAME.\n"
      "how words split\nin two lines\n");

  // "help" is refused as a topic but accepted as a command, and the added command then takes the
  // place of the built-in one. The empty standard output below shows that the built-in no longer
  // runs as well.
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
  // The constructor takes a name with a control byte, which add would refuse for a command, so the
  // escaping has to happen when the name is written. Sent raw, the sequence \x1b[2J would clear
  // the user's screen.
  Console console("no\x1b[2Jtes");
  // The newline is kept as a line break, because it separates the first line, shown in the list,
  // from the rest. The escape byte and the tab are written as \x1b and \t instead.
  console.add(
      "clear", [](std::string_view) {}, "clears\x1b[2J the screen\nand says so\ton a line");
  // Text that needs no escaping has to come through unchanged: an accented letter, a single quote
  // and a lone backslash, which is not doubled.
  console.add(
      "x", [](std::string_view) {}, "caf\xc3\xa9, it's \\ fine");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.execute("help");
  console.execute("help clear");
  console.execute("nope");
  // The list shows each text's first line; help NAME the whole text.
  EXPECT_EQ(printable(testing::internal::GetCapturedStdout()),
            printable("clear  clears\\x1b[2J the screen\n"
                      "x      caf\xc3\xa9, it's \\ fine\n"
                      "help   list the commands, or show one's help: help [NAME]\n"
                      "clears\\x1b[2J the screen\nand says so\\ton a line\n"));
  EXPECT_EQ(printable(testing::internal::GetCapturedStderr()),
            printable("no\\x1b[2Jtes: no command named 'nope'\n"));
}

TEST(ConsoleTest, UnknownHandlerGetsTheWholeLineInsteadOfTheReport) {
  Recorded recorded;
  std::vector<std::string> unknown;
  // The handler receives the line without its outer blanks, so "  what is this  " arrives as "what
  // is this". The view is copied into a string because it need not outlive the call; emplace_back
  // does this directly, where push_back would not convert a string_view by itself.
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
        // A thousand additions force the console's storage of commands to grow while one of them
        // is still running. If that moved or destroyed the running handler, the captures used
        // after the loop would be gone.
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
  // "grow" and its 1000 additions; the built-in help is again not counted.
  EXPECT_EQ(console.names().size(), 1001u);
}

TEST(ConsoleTest, ConsolesKeepTheirOwnCommandsAndStateOnAnyThread) {
  // Two consoles with the same command name, each counting into its own state; one per thread.
  const auto countLines = [](const std::string& name, int lines) {
    // The console, its counter and its last argument live on the stack of the calling thread, so
    // the two threads share nothing unless the consoles share something inside.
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
    // The count and the last argument together show that no line was lost or delivered to the
    // other console: 1000 lines numbered from 0 give "1000 999".
    return std::to_string(count) + " " + last;
  };
  std::string first;
  std::string second;
  // Each thread writes a string of its own, and both are joined before either string is read, so
  // no lock is needed.
  std::thread one([&] { first = countLines("one", 1000); });
  std::thread two([&] { second = countLines("two", 10); });
  one.join();
  two.join();
  EXPECT_EQ(first, "1000 999");
  EXPECT_EQ(second, "10 9");
}

// A console run over the caller's streams: prompts and help on `out`, reports on `err`.
struct StreamRun {
  // Starts at a value that the tests do not expect from a run, where 0 stands for a run that ended
  // well and 1 for one that failed.
  int status = -1;
  std::string out;
  std::string err;
};

// The output streams are local and die on return, so a console must let go of them when its run
// ends; several tests use the same console again afterwards. `in` belongs to the caller, who can
// read on from where the run stopped.
StreamRun runOverStreams(Console& console, std::istream& in) {
  std::ostringstream out;
  std::ostringstream err;
  StreamRun run;
  run.status = console.run(in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The words of a line, as Arguments gives them to a handler that takes them, or the report of
// a line whose words cannot be told.
TEST(ConsoleArgumentsTest, LinesSplitIntoWordsAsAShellSplitsThem) {
  const struct {
    const char* name;
    std::string line;
    // Outer blanks are trimmed with escapes in mind. In `w a\` followed by two blanks, the first
    // blank is escaped and belongs to the word, giving "a "; in `w a\\` with one blank, the
    // backslash is the escaped character, so the blank is dropped and the word is `a\`. Inside
    // double quotes a backslash acts on a quote or another backslash, and `\n` stays as typed.
    std::vector<std::string> words;
    // The report quotes the line from the quote that was left open, not from the start of its
    // word: for `w it's` it shows `'s`. The surrounding quotes are the report's own, hence the
    // doubled one.
    std::string errors;  // the report instead of a call
  } cases[] = {
      {"blanks separate", "w  a\tb   c ", {"a", "b", "c"}, ""},
      {"no words", "w", {}, ""},
      {"double quotes keep blanks", "w \"my key\" value", {"my key", "value"}, ""},
      {"single quotes are literal", "w 'a \\ \"b\"'", {"a \\ \"b\""}, ""},
      {"escapes inside double quotes", "w \"say \\\"hi\\\" \\\\ \\n\"", {"say \"hi\" \\ \\n"}, ""},
      {"a backslash outside quotes", "w a\\ b c\\'d", {"a b", "c'd"}, ""},
      {"empty words", "w \"\" '' x", {"", "", "x"}, ""},
      {"quotes joined to a word", "w pre\"fix \"'s'", {"prefix s"}, ""},
      {"a backslash that ends the line", "w a\\", {"a\\"}, ""},
      {"an escaped blank that ends the line", "w a\\  ", {"a "}, ""},
      {"an escaped backslash before the blanks that end it", "w a\\\\ ", {"a\\"}, ""},
      {"an unterminated double quote",
       "w \"my key",
       {},
       "notes: w: unterminated \" in '\"my key'\n"},
      {"an unterminated single quote", "w it's", {}, "notes: w: unterminated ' in ''s'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console console("notes");
    std::vector<std::string> got;
    std::string line;
    // Tells a handler called with no words from one not called at all, since `got` is empty in
    // both cases: `w` alone calls it, an unterminated quote does not.
    bool called = false;
    console.add(
        "w",
        [&](const pelm_tools::Arguments& words) {
          called = true;
          got.assign(words.begin(), words.end());
          line = std::string(words.line());
        },
        "words");
    std::ostringstream in(c.line + "\n");
    std::istringstream input(in.str());
    std::ostringstream out;
    std::ostringstream err;
    // A line that cannot be split does not fail the run: it is reported, and the status is still 0
    // when the input ends.
    EXPECT_EQ(console.run(input, out, err), 0);
    EXPECT_EQ(err.str(), c.errors);
    EXPECT_EQ(called, c.errors.empty());
    EXPECT_EQ(got, c.words);
  }
}

// Handlers that take typed parameters: each word converted, or one report that names what is
// wrong, and no call.
TEST(ConsoleArgumentsTest, TypedHandlersGetConvertedWordsOrAReport) {
  std::vector<std::string> calls;
  Console console("kv");
  console.add(
      "set", [&](std::string key, std::string value) { calls.push_back(key + "=" + value); },
      "set KEY VALUE");
  // The two widths are deliberate in effect: 99999999999 as the first word is out of range because
  // `a` is an int. The sum is formed as a long long.
  console.add(
      "add", [&](int a, long long b) { calls.push_back(std::to_string(a + b)); }, "add A B");
  console.add(
      "scale", [&](double by) { calls.push_back(std::to_string(by)); }, "scale BY");
  // The range is that of the parameter's type: 65535 is accepted and 65536 is not. A negative
  // number is reported as out of range, not as malformed, while -0 and -00 are zero and pass.
  console.add(
      "port", [&](unsigned short port) { calls.push_back(std::to_string(port)); }, "port N");
  // A vector as the last parameter takes whatever words are left, possibly none: `del a b c`
  // records "a+2" and `del a` records "a+0". The words before it are still required, so `del`
  // alone is refused.
  console.add(
      "del",
      [&](std::string first, std::vector<std::string> rest) {
        calls.push_back(first + "+" + std::to_string(rest.size()));
      },
      "del KEY...");
  console.add(
      "list", [&]() { calls.push_back("listed"); }, "list");
  // Optional parameters are filled from left to right, with no attempt to match a word to a later
  // one. In `incr a x` the x is tried as the number and reported, although it would do as the
  // character.
  console.add(
      "incr",
      [&](std::string key, std::optional<int> by, std::optional<char> mark) {
        calls.push_back(key + "+" + std::to_string(by.value_or(1)) +
                        (mark ? std::string(1, *mark) : ""));
      },
      "incr KEY [N] [MARK]");
  console.add(
      "flag", [&](bool on) { calls.push_back(on ? "on" : "off"); }, "flag BOOL");
  // Exactly one character is wanted after the quotes are removed, so `sep ' '` can pass a blank,
  // while `sep ''` and `sep ab` are refused.
  console.add(
      "sep", [&](char separator) { calls.push_back(std::string("[") + separator + "]"); },
      "sep CHAR");
  const struct {
    const char* line;
    // In each row either this or `errors` is empty: a line leads to one call or to one report, not
    // to both.
    const char* call;    // what the handler recorded, or "" for no call
    const char* errors;  // the report
  } cases[] = {
      // Optional arguments at the end, left empty without a word.
      {"incr a", "a+1", ""},
      {"incr a 5", "a+5", ""},
      {"incr a 5 !", "a+5!", ""},
      {"incr", "", "kv: incr: expects at least 1 argument, got 0\n"},
      {"incr a 1 ! 2", "", "kv: incr: unexpected argument '2'\n"},
      {"incr a x", "", "kv: incr: 'x' is not a number\n"},
      // bool and char.
      {"flag yes", "on", ""},
      {"flag Off", "off", ""},
      {"flag 1", "on", ""},
      {"flag FALSE", "off", ""},
      {"flag maybe", "",
       "kv: flag: 'maybe' is not a truth value (true/false, yes/no, on/off, 1/0)\n"},
      {"sep ,", "[,]", ""},
      {"sep ' '", "[ ]", ""},
      {"sep ab", "", "kv: sep: 'ab' is not one character\n"},
      {"sep ''", "", "kv: sep: '' is not one character\n"},
      {"set \"my key\" 'a value'", "my key=a value", ""},
      {"set a", "", "kv: set: expects 2 arguments, got 1\n"},
      {"set a b c", "", "kv: set: unexpected argument 'c'\n"},
      {"add 2 -5", "-3", ""},
      {"add +2 3", "5", ""},
      {"add two 3", "", "kv: add: 'two' is not a number\n"},
      {"add 2 3x", "", "kv: add: '3x' is not a number\n"},
      {"add 99999999999 1", "", "kv: add: '99999999999' is out of range\n"},
      {"add \"\" 1", "", "kv: add: '' is not a number\n"},
      {"scale 2.5", "2.500000", ""},
      {"scale 1e999", "", "kv: scale: '1e999' is out of range\n"},
      {"port 65535", "65535", ""},
      {"port 65536", "", "kv: port: '65536' is out of range\n"},
      {"port -1", "", "kv: port: '-1' is out of range\n"},
      {"del a b c", "a+2", ""},
      {"del a", "a+0", ""},
      {"del", "", "kv: del: expects at least 1 argument, got 0\n"},
      {"list", "listed", ""},
      {"list now", "", "kv: list: unexpected argument 'now'\n"},
      {"add 1 \"\x1b[2J\"", "", "kv: add: '\\x1b[2J' is not a number\n"},
      // One optional sign, and only the decimal forms.
      {"add +-5 1", "", "kv: add: '+-5' is not a number\n"},
      {"add -+5 1", "", "kv: add: '-+5' is not a number\n"},
      {"add ++5 1", "", "kv: add: '++5' is not a number\n"},
      {"add - 1", "", "kv: add: '-' is not a number\n"},
      {"scale +-5", "", "kv: scale: '+-5' is not a number\n"},
      {"scale nan", "", "kv: scale: 'nan' is not a number\n"},
      {"scale -inf", "", "kv: scale: '-inf' is not a number\n"},
      {"scale nan(123)", "", "kv: scale: 'nan(123)' is not a number\n"},
      {"scale 0x10", "", "kv: scale: '0x10' is not a number\n"},
      {"scale 1e", "", "kv: scale: '1e' is not a number\n"},
      {"scale .", "", "kv: scale: '.' is not a number\n"},
      {"scale -.5", "-0.500000", ""},
      {"scale +5.", "5.000000", ""},
      {"scale 2E-1", "0.200000", ""},
      {"port -0", "0", ""},  // zero, whatever its sign
      {"port -00", "0", ""},
      {"port -x", "", "kv: port: '-x' is not a number\n"},
      {"port +7", "7", ""},
  };
  // Each report is followed by the command's usage, from its parameters.
  const std::map<std::string, std::string> usages = {{"set", "set WORD WORD"},
                                                     {"add", "add N N"},
                                                     {"scale", "scale NUMBER"},
                                                     {"port", "port N"},
                                                     {"del", "del WORD [WORD...]"},
                                                     {"list", "list"},
                                                     {"incr", "incr WORD [N] [CHAR]"},
                                                     {"flag", "flag BOOL"},
                                                     {"sep", "sep CHAR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The console and `calls` are shared by the rows, unlike in the tests that build a console per
    // row, so the record has to be emptied here.
    calls.clear();
    std::istringstream in(std::string(c.line) + "\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(console.run(in, out, err), 0);
    // For a line of one word, such as "list", find returns npos and substr then takes the whole
    // line.
    const std::string command = std::string(c.line).substr(0, std::string(c.line).find(' '));
    // The usage line is built from the parameter types and not from the help text: "set KEY VALUE"
    // was given as help, yet the usage reads "set WORD WORD". It is looked up just for rows that
    // expect a report.
    EXPECT_EQ(err.str(),
              std::string(c.errors) +
                  (std::string(c.errors).empty() ? "" : "usage: " + usages.at(command) + "\n"));
    // No expected call has to become an empty vector; a vector holding one empty string would be a
    // different value.
    EXPECT_EQ(calls, std::string(c.call).empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.call});
  }
}

TEST(ConsoleArgumentsTest, ACommandThatThrowsIsReportedAndTheConsoleGoesOn) {
  Console console("jobs");
  int after = 0;
  console.add(
      "fail", [](std::string_view) { throw std::runtime_error("disk on fire"); }, "fails");
  // A thrown value that is no std::exception carries no what(), so the report falls back to
  // "unknown error". The console must catch this too, or the exception would leave the run.
  console.add(
      "odd", [](std::string_view) { throw 42; }, "throws a number");
  console.add(
      "next", [&](std::string_view) { ++after; }, "counts");
  std::istringstream in("fail\nnext\nodd\nnext\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console.run(in, out, err), 0);
  EXPECT_EQ(after, 2) << "the lines after a throwing command run";
  EXPECT_EQ(err.str(), "jobs: fail: disk on fire\njobs: odd: unknown error\n");

  // Running out of memory still ends the run, as it does anywhere in it.
  console.add(
      "hog", [](std::string_view) { throw std::bad_alloc(); }, "runs out of memory");
  // The "next" after "hog" must not run, so `after` stays at 2. The report also lacks the
  // command's name, unlike those of the two throwing commands above, because it is the run that
  // fails here and not just one command.
  std::istringstream hog("hog\nnext\n");
  std::ostringstream hogErrors;
  EXPECT_EQ(console.run(hog, out, hogErrors), 1);
  EXPECT_EQ(hogErrors.str(), "jobs: out of memory\n");
  EXPECT_EQ(after, 2);
}

TEST(ConsoleArgumentsTest, HelpOfOneCommandAndTheColumnByDisplayWidth) {
  Console console("tools");
  console.add(
      "\xe5\x90\x8d\xe5\x89\x8d", [](std::string_view) {}, "names\nin two columns each");
  console.add(
      "abcd", [](std::string_view) {}, "four");
  // An ASSERT, because the pointer is dereferenced on the next line. helpOf gives a null pointer
  // for a name that is not there.
  ASSERT_NE(console.helpOf("abcd"), nullptr);
  EXPECT_EQ(*console.helpOf("abcd"), "four");
  EXPECT_EQ(console.helpOf("none"), nullptr);
  // Copied into a string, since a later setlocale call may overwrite or invalidate the text that
  // the pointer refers to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no C.UTF-8 locale to tell display widths by";
  }
  // The name is two characters of three bytes each. Measured in bytes it would be 6 wide and push
  // "abcd" out to 4 blanks; measured in columns both names are 4 wide and get 2.
  std::istringstream in("help\nhelp \xe5\x90\x8d\xe5\x89\x8d\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console.run(in, out, err), 0);
  // Put back before the checks, so that whatever runs later in this process finds the locale it
  // had.
  std::setlocale(LC_CTYPE, saved.c_str());
  // Two characters of two columns each: as wide as "abcd".
  EXPECT_EQ(printable(out.str()),
            printable("$: \xe5\x90\x8d\xe5\x89\x8d  names\nabcd  four\n"
                      "help  list the commands, or show one's help: help [NAME]\n"
                      "$: names\nin two columns each\n$: "));
  EXPECT_EQ(err.str(), "");
}

TEST(ConsoleStreamsTest, IntroEmptyLinesAndTheRunningOutput) {
  Console console("notes");
  int empty = 0;
  console.setIntro("Welcome to notes.");
  console.onEmptyLine([&] { ++empty; });
  // The handler asks for out() at the moment it runs instead of keeping a stream, and so writes to
  // whichever run is current.
  console.add(
      "say", [&](std::string_view text) { console.out() << "said " << text << '\n'; }, "say");
  // A command that runs a console of its own on other streams: its out() is that run's, and
  // the outer run's again after it.
  Console inner("inner");
  inner.add(
      "hi", [&](std::string_view) { inner.out() << "inner hi\n"; }, "hi");
  // Declared outside the handler so that it can be checked after the run, whereas the inner input
  // and error streams die with the handler's call.
  std::ostringstream innerOut;
  console.add(
      "nest",
      [&](std::string_view) {
        std::istringstream innerIn("hi\n");
        std::ostringstream innerErr;
        inner.run(innerIn, innerOut, innerErr);
        console.out() << "back\n";
      },
      "nest");
  // Six prompts come out for five lines: the empty line and the line of blanks each get one with
  // nothing after it, and the last is written before the read that finds the end of the input.
  // Both of those lines count for onEmptyLine.
  std::istringstream in("say a\n\n   \nnest\nsay b\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console.run(in, out, err), 0);
  EXPECT_EQ(out.str(), "Welcome to notes.\n$: said a\n$: $: $: back\n$: said b\n$: ");
  EXPECT_EQ(innerOut.str(), "$: inner hi\n$: ");
  EXPECT_EQ(empty, 2);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(&console.out(), &std::cout) << "std::cout once no run runs";
}

TEST(ConsoleStreamsTest, ASubConsoleIsEnteredOrUsedForOneCommand) {
  Console main("main");
  Console db("db");
  db.setPrompt("db> ");
  db.add(
      "get", [&](std::string key) { db.out() << "value of " << key << '\n'; }, "get KEY");
  // stop() ends the run of db alone. main then shows its own prompt and reads the next line from
  // the same input.
  db.add(
      "back", [&]() { db.stop(); }, "back to main");
  main.add(
      "say", [&](std::string_view text) { main.out() << "said " << text << '\n'; }, "say");
  EXPECT_TRUE(main.add("db", db, "the database"));
  EXPECT_FALSE(main.add("self", main, "no console within itself"));
  // The word "db" alone enters the sub-console until "back"; with more words, as in `db get y`,
  // the rest of the line is one command for db and main's prompt follows at once. "say no" is read
  // inside db, which does not know it, while "say back" reaches main.
  std::istringstream in("db\nget x\nsay no\nback\nsay back\ndb get y\nhelp\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(main.run(in, out, err), 0);
  EXPECT_EQ(out.str(),
            "$: db> value of x\ndb> db> $: said back\n$: value of y\n$: say   say\n"
            "db    the database\nhelp  list the commands, or show one's help: help [NAME]\n$: ");
  EXPECT_EQ(err.str(), "db: no command named 'say'\n") << "inside, main's commands are not";
}

TEST(ConsoleStreamsTest, RunsOverTheCallersStreamsUntilTheInputEndsOrAStop) {
  Recorded recorded;
  recorded.console.setPrompt("> ");
  // stop() lets the command finish and then ends the run: no further prompt is written, so the
  // output has four prompts for the four lines read.
  recorded.console.add(
      "quit", [&](std::string_view) { recorded.console.stop(); }, "leave");
  std::istringstream in("add one\nhelp\nnope x\nquit\nadd two\n");
  const StreamRun run = runOverStreams(recorded.console, in);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"add(one)"});
  EXPECT_EQ(run.out,
            "> > add   the add command\nlist  the list command\na     the a command\n"
            "quit  leave\nhelp  list the commands, or show one's help: help [NAME]\n> > ");
  EXPECT_EQ(run.err, "notes: no command named 'nope'\n");
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest)) << "the line after quit is left unread";
  EXPECT_EQ(rest, "add two");

  // This second run also shows that an earlier stop() does not carry over to the next run.
  std::istringstream last("list");
  EXPECT_EQ(runOverStreams(recorded.console, last).status, 0);
  EXPECT_EQ(recorded.calls.back(), "list()") << "an unterminated last line runs";
}

TEST(ConsoleStreamsTest, FailuresOfTheStreamsAreReportedOnErr) {
  Recorded recorded;
  // A read that fails must not pass for the end of the input, which would give status 0 and no
  // report.
  testsupport::FailingReads failing;
  std::istream broken(&failing);
  const StreamRun unreadable = runOverStreams(recorded.console, broken);
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "notes: read error\n");

  std::istringstream in("add x\n");
  // A stream without a buffer is in a bad state from the start, so even the first prompt cannot be
  // written.
  std::ostream unwritable(nullptr);
  std::ostringstream err;
  EXPECT_EQ(recorded.console.run(in, unwritable, err), 1);
  EXPECT_EQ(err.str(), "notes: write error\n");
  EXPECT_TRUE(recorded.calls.empty()) << "nothing is read once the prompt fails";
}

// Lines whose first word ends exactly where the loop stops collecting, or one byte past it:
// each is carried out or reported as a short line would be, and the run goes on.
TEST(ConsoleStreamsTest, LinesAtTheCollectLimitAreCarriedOutOrReported) {
  const std::string longName(70000, 'a');
  // Twice 64 KiB, which makes this name far longer than one such block. The line tested against it
  // has one more letter, so the word must not be taken for the name it begins with.
  const std::string longerName(131072, 'a');
  const struct {
    const char* name;
    std::vector<std::string> commands;
    // The blanks before the word count towards the limit and push it across the 64 KiB mark of
    // 65536 bytes: after 65534 blanks the mark falls behind "he" of "help", and after 65532 behind
    // "coun" of "count".
    std::string input;
    std::string calls;  // what the commands recorded, one "name(argument)" after another
    std::string errors;
  } cases[] = {
      {"the longest name, past 64 KiB", {longName}, longName + " x\n", "(x)", ""},
      {"help, longer than every name", {"n"}, std::string(65534, ' ') + "help\n", "", ""},
      {"a name that ends at the limit",
       {"count"},
       std::string(65532, ' ') + "count x\n",
       "count(x)",
       ""},
      {"a word exactly one byte longer than the longest name",
       {longerName},
       longerName + "a\n",
       "",
       "probe: no command named '" + longerName + "a'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console console("probe");
    std::string calls;
    for (const std::string& name : c.commands) {
      console.add(
          name,
          [&calls, name](std::string_view argument) {
            // A name of thousands of letters is left out of the record, which keeps the expected
            // text short: the first case expects just "(x)".
            calls += (name.size() > 100 ? "" : name) + "(" + std::string(argument) + ")";
          },
          "help of " + name.substr(0, 10));
    }
    // The extra line "n" proves that the run goes on after the long one. Where a command n exists
    // it is recorded as "n()"; in the other cases it brings one more report of an unknown command.
    std::istringstream in(c.input + "n\n");
    const StreamRun run = runOverStreams(console, in);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(calls, c.calls + (c.commands[0] == "n" ? "n()" : ""));
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts on failure and
    // they can exceed 128 KiB. The first 200 bytes are shown instead.
    EXPECT_TRUE(run.err == c.errors + (c.commands[0] == "n" ? "" : "probe: no command named 'n'\n"))
        << printable(run.err.substr(0, 200));
    if (c.commands[0] == "n") {
      EXPECT_EQ(
          run.out,
          "$: n     help of n\nhelp  list the commands, or show one's help: help [NAME]\n$: $: ")
          << "help listed";
    }
  }
}

// A read error, or running out of memory, while a line is read: one report of it, status 1,
// and the caller's input tied to its output again as it was.
TEST(ConsoleStreamsTest, AFailingReadEndsTheRunWithItsReportAndPutsTheTieBack) {
  Console console("probe");
  testsupport::FailingReads failing(testsupport::FailingReads::Failure::deviceError,
                                    70000);  // a long unnamed word, then the error
  std::istream broken(&failing);
  const StreamRun unnamed = runOverStreams(console, broken);
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_EQ(unnamed.out, "$: ");
  const std::string opening = "probe: no command named 'xxx";
  const std::string ending = "xxx'\nprobe: read error\n";
  // Guards the subtraction below: with a shorter report, the unsigned difference would wrap around
  // and substr would throw.
  ASSERT_GT(unnamed.err.size(), opening.size() + ending.size());
  EXPECT_EQ(unnamed.err.substr(0, opening.size()), opening);
  EXPECT_EQ(unnamed.err.substr(unnamed.err.size() - ending.size()), ending)
      << "the word reported as far as it was read, then the read error";

  testsupport::FailingReads exhausted(testsupport::FailingReads::Failure::outOfMemory);
  std::istream in(&exhausted);
  // With badbit in the mask, an exception thrown by the buffer is rethrown by the stream;
  // otherwise the stream would swallow it and just set badbit, and lack of memory would look like
  // a read error.
  in.exceptions(std::ios::badbit);
  std::ostringstream out;
  std::ostringstream err;
  // The tie makes the input flush `out` before it reads. A run changes it for its own purposes, so
  // it has to be restored on the failing path as well.
  in.tie(&out);
  EXPECT_EQ(console.run(in, out, err), 1);
  EXPECT_EQ(err.str(), "probe: out of memory\n");
  EXPECT_EQ(in.tie(), &out) << "the input's tie put back";
}

// A stream buffer that takes `room` bytes, then fails every write and every flush.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t room) : room_(room) {}

 protected:
  // The buffer sets up no put area, so each byte written ends up here. The byte is counted and
  // thrown away. not_eof guarantees a result that differs from the failure value.
  int_type overflow(int_type c) override {
    if (room_ == 0) {
      return traits_type::eof();
    }
    --room_;
    return traits_type::not_eof(c);
  }
  // A flush succeeds while there is room left, so the failure appears once the bytes written have
  // used it up.
  int sync() override { return room_ == 0 ? -1 : 0; }

 private:
  std::size_t room_;
};

// What a run's streams are left with: a report flushed at once, a failed last flush reported
// as a write error, and the streams of an ended run never used again.
TEST(ConsoleStreamsTest, ARunLeavesItsStreamsFlushedAndTheStandardOnesAfterIt) {
  Console console("probe");
  std::string seen;
  const testsupport::TemporaryDirectory files;
  const std::string reports = files.path() + "/reports";
  console.add(
      "throw", []() -> void { throw std::runtime_error("boom"); }, "throw");
  // Reads the file while the run still has it open, so it sees just what has been flushed by then.
  // A report still waiting in the stream's buffer would leave `seen` empty.
  console.add(
      "look", [&]() { seen = testsupport::contentsOf(reports); }, "look at the reports");
  {
    std::ofstream err(reports);
    std::istringstream in("throw\nlook\n");
    std::ostringstream out;
    EXPECT_EQ(console.run(in, out, err), 0);
  }
  EXPECT_EQ(seen, "probe: throw: boom\n") << "the report flushed before the next command";

  console.add(
      "quit",
      [&]() {
        // Left unflushed on purpose of the test: the command stops the run straight after, so the
        // flush at the end of the run is the last chance to notice the failure.
        console.out() << "bye bye bye";
        console.stop();
      },
      "quit");
  // The prompt "$: " takes 3 of the 10 bytes, leaving 7 for the 11 of "bye bye bye", so the write
  // fails in the middle of the command's output.
  FullBuffer full(10);
  std::ostream out(&full);
  std::istringstream quit("quit\n");
  std::ostringstream err;
  EXPECT_EQ(console.run(quit, out, err), 1);
  EXPECT_EQ(err.str(), "probe: write error\n") << "the last flush failed";

  // After a run on streams, the console and a sub-console it lent a command to work on the
  // standard streams again.
  Console sub("sub");
  sub.add(
      "hello", [&](std::string_view text) { sub.out() << "sub hello [" << text << "]\n"; },
      "hello");
  console.add("sub", sub, "the sub-console");
  std::istringstream in("sub hello x\n");
  const StreamRun run = runOverStreams(console, in);
  EXPECT_EQ(run.out, "$: sub hello [x]\n$: ");
  std::ostringstream captured;
  // std::cout's buffer is swapped to catch what the sub-console writes, and swapped back before
  // the check. Left in place, std::cout would point into `captured` after that has been destroyed.
  std::streambuf* const cout = std::cout.rdbuf(captured.rdbuf());
  // The stream that `sub` borrowed during the run died when runOverStreams returned, so a
  // reference kept to it would dangle here.
  sub.execute("hello after");
  std::cout.rdbuf(cout);
  EXPECT_EQ(captured.str(), "sub hello [after]\n");
  // Entered on the standard streams, here at an input that has ended.
  std::fflush(stdout);
  // The standard descriptors are duplicated so that they can be restored; /dev/null then stands in
  // for both, reading as ended at once and swallowing the prompt.
  const int input = ::dup(STDIN_FILENO);
  const int output = ::dup(STDOUT_FILENO);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(input >= 0 && output >= 0 && nothing >= 0);
  ::dup2(nothing, STDIN_FILENO);
  ::dup2(nothing, STDOUT_FILENO);
  console.execute("sub");
  // Flushed while standard output still leads to /dev/null; otherwise the buffered prompt would
  // come out in the test's own output once the descriptor is restored.
  std::fflush(stdout);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  for (const int descriptor : {input, output, nothing}) {
    ::close(descriptor);
  }
  // The end reached on /dev/null may have left the end-of-file mark set on stdin, which restoring
  // the descriptor does not clear.
  std::clearerr(stdin);
}

// Lines past 64 KiB: a long argument, and a long line that onUnknown takes, arrive whole; a
// first word longer than every name is reported (the word alone) as a short one would be.
TEST(ConsoleStreamsTest, LongLinesArriveWholeUnlessTheirFirstWordNamesNothing) {
  const std::string big(200000, 'w');
  Recorded recorded;
  // In the second line the word goes on past the long run of letters: the three bytes of
  // \xe2\x82\xac form a whole character and are reported as they are, \x01 is escaped, and the
  // text after the blank is left out. The third line shows that leading blanks are not part of the
  // reported word.
  std::istringstream in("add " + big + "\n" + big + "\xe2\x82\xac\x01 and more " + big + "\n  " +
                        big + "\nlist\n");
  const StreamRun run = runOverStreams(recorded.console, in);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"add(" + big + ")", "list()"}));
  EXPECT_EQ(run.err, "notes: no command named '" + big + "\xe2\x82\xac\\x01'\n" +
                         "notes: no command named '" + big + "'\n");

  std::vector<std::string> unknown;
  // With a handler set, the console can no longer drop the rest of the line once the word is known
  // to match nothing, since the handler is owed the whole of it.
  recorded.console.onUnknown([&](std::string_view line) { unknown.emplace_back(line); });
  std::istringstream taken(big + " x\n");
  EXPECT_EQ(runOverStreams(recorded.console, taken).err, "");
  EXPECT_EQ(unknown, std::vector<std::string>{big + " x"});
}

TEST(ConsoleStreamsTest, AWordThatNamesNothingIsReportedWhileItIsRead) {
  Recorded recorded;
  // Blanks, then a word of 16 MiB, then a rest that must be skipped up to the newline. That "list"
  // still runs afterwards shows that the skipping stops at the right place.
  testsupport::GeneratedInput generated(" \t", 16 << 20, 'x', " tail\nlist\n");
  std::istream in(&generated);
  std::ostringstream out;
  testsupport::FirstWriteObserver observer(generated);
  std::ostream err(&observer);
  EXPECT_EQ(recorded.console.run(in, out, err), 0);
  EXPECT_EQ(recorded.calls, std::vector<std::string>{"list()"});
  // The opening of the report, the 16 MiB of the word, and 2 more bytes for the closing quote and
  // the newline.
  EXPECT_EQ(observer.written, std::string("notes: no command named '").size() + (16u << 20) + 2);
  EXPECT_LT(observer.readAtFirstWrite, std::size_t{1} << 20)
      << "the report began before the 16 MiB word was read";
}

// What is printed while a command runs is held until it returns, and shown before the next
// prompt: never inside the command's output. A sub-console's run shows what is printed to the
// console that entered it.
TEST(ConsolePrintTest, TextsPrintedWhileACommandRunsComeBeforeTheNextPrompt) {
  Console main("main");
  Console db("db");
  db.setPrompt("db> ");
  main.add(
      "note",
      [&]() {
        // A text without a newline at its end is given one, and "two\n" below gets no second. Both
        // wait until the command returns, so "note's own " and "output" stay on one line.
        main.print("printed while note ran");
        main.out() << "note's own ";
        main.print("two\n");
        main.out() << "output\n";
      },
      "note");
  db.add(
      "ping",
      [&]() {
        main.print("to main, while in db");
        db.out() << "pong\n";
      },
      "ping");
  db.add(
      "back",
      [&]() {
        // The text is printed after stop(), when db will show no further prompt. It must still
        // come out as db's run ends, ahead of main's prompt.
        db.stop();
        main.print("printed as db ends");
      },
      "back");
  main.add("db", db, "the database");
  // The last line uses db for a single command, without a run of its own; the text printed to main
  // then appears after "pong" and before main's prompt.
  std::istringstream in("note\ndb\nping\nback\ndb ping\n");
  const StreamRun run = runOverStreams(main, in);
  EXPECT_EQ(run.out,
            "$: note's own output\nprinted while note ran\ntwo\n"
            "$: db> pong\nto main, while in db\ndb> printed as db ends\n"
            "$: pong\nto main, while in db\n$: ");
  EXPECT_EQ(run.err, "");
}

// Texts held while a command runs are bounded: past 1 MiB the rest are dropped, and one line
// after the held ones says how many.
TEST(ConsolePrintTest, TextsHeldWhileACommandRunsAreBounded) {
  Console console("jobs");
  // 1023 letters and the newline added to them make 1024 bytes, so 1024 texts fill 1 MiB exactly.
  // Of the 2000 printed, 2000 - 1024 = 976 are dropped.
  const std::string kilobyte(1023, 'k');
  console.add(
      "flood",
      [&]() {
        for (int i = 0; i < 2000; ++i) {
          console.print(kilobyte);
        }
      },
      "flood");
  std::istringstream in("flood\nflood\n");
  const StreamRun run = runOverStreams(console, in);
  const std::string dropped =
      "976 printed texts dropped: more than 1 MiB was waiting to be shown\n";
  const std::string once = "$: " + [&] {
    std::string kept;
    for (int i = 0; i < 1024; ++i) {
      kept += kilobyte + "\n";
    }
    return kept;
  }() + dropped;
  // Two floods and the 3 bytes of the last prompt. The size is checked first and the content with
  // ==, so that a failure does not print 2 MiB.
  ASSERT_EQ(run.out.size(), 2 * once.size() + 3);
  EXPECT_TRUE(run.out == once + once + "$: ") << "counted afresh after each showing";
  EXPECT_EQ(run.err, "");
}

// A stream over a descriptor, unbuffered: what is written reaches the pipe at once, and a read
// takes what is there.
class DescriptorBuffer : public std::streambuf {
 public:
  // The descriptor is borrowed: the buffer does not close it, and the test does so itself at
  // points that matter to it.
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  // Blocks until one byte arrives. The get area is that single byte, so the stream comes back here
  // for the next one. The end of the pipe and a failed read both count as the end of the input.
  int_type underflow() override {
    const ssize_t got = ::read(fd_, &byte_, 1);
    if (got != 1) {
      return traits_type::eof();
    }
    setg(&byte_, &byte_, &byte_ + 1);
    // to_int_type keeps a byte of 0xff apart from the end-of-file value, which a plain conversion
    // from a signed char could not.
    return traits_type::to_int_type(byte_);
  }
  int_type overflow(int_type c) override {
    // Called with eof there is no byte to write, and the result still has to signal success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return ::write(fd_, &byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    std::streamsize written = 0;
    // write may take part of the bytes, so the loop sends the remainder. On a failure the short
    // count is returned, from which the stream learns that the write failed.
    while (written < size) {
      const ssize_t now = ::write(fd_, text + written, static_cast<std::size_t>(size - written));
      if (now <= 0) {
        break;
      }
      written += now;
    }
    return written;
  }

 private:
  int fd_;
  char byte_ = 0;
};

// Reads `fd` into `seen` until what came ends with `expected` (with none, to the end), for at
// most ten seconds.
std::string readUntil(int fd, std::string& seen, std::string_view expected = {}) {
  // One deadline for the whole call, so that bytes trickling in cannot stretch the wait beyond ten
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (expected.empty() || seen.size() < expected.size() ||
         seen.compare(seen.size() - expected.size(), expected.size(), expected) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {fd, POLLIN, 0};
    char chunk[256];
    ssize_t got = 0;
    // The time left is tested before poll, since a negative timeout would make poll wait without
    // limit. On a timeout, an error or the end of the pipe the function gives back what it has,
    // and the caller's comparison shows what is missing.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        (got = ::read(fd, chunk, sizeof chunk)) <= 0) {
      break;
    }
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return seen;
}

// Printed from another thread while the run waits on its input, a text is written at once, on
// a line of its own after the prompt, and the prompt follows it again; the lines read go on.
TEST(ConsolePrintTest, TextsPrintedWhileTheRunWaitsOnAStreamAreWrittenAtOnce) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  Console console("notes");
  console.setPrompt("> ");
  console.add(
      "say", [&](std::string_view text) { console.out() << "said " << text << '\n'; }, "say");
  DescriptorBuffer inBuffer(input[0]);
  DescriptorBuffer outBuffer(output[1]);
  std::istream in(&inBuffer);
  std::ostream out(&outBuffer);
  // Ties the streams as std::cin and std::cout are tied, to check at the end that the run restores
  // this.
  in.tie(&out);
  std::ostringstream err;
  int status = -1;
  // The thread closes the write end once the run is over, which is what lets the final readUntil,
  // called without an expected ending, find the end of the pipe. `status` is read after the join,
  // so it needs no lock.
  std::thread running([&] {
    status = console.run(in, out, err);
    ::close(output[1]);
  });
  std::string seen;
  // What is printed once the prompt has been written is written as soon as the run waits, or
  // at once where it waits already. Texts printed in between may share one prompt after them.
  EXPECT_EQ(readUntil(output[0], seen, "> "), "> ");
  console.print("tick 1");
  // Waiting for the prompt after each text keeps "tick 1" and "tick 2" from sharing one, and so
  // makes the exact output predictable.
  EXPECT_EQ(readUntil(output[0], seen, "tick 1\n> "), "> \ntick 1\n> ");
  console.print("tick 2\n");
  EXPECT_EQ(readUntil(output[0], seen, "tick 2\n> "), "> \ntick 1\n> \ntick 2\n> ");
  // A pipe does not echo what is typed, so "said x" follows directly on the prompt.
  ASSERT_EQ(::write(input[1], "say x\n", 6), 6);
  readUntil(output[0], seen, "said x\n> ");
  console.print("tick 3");
  ::close(input[1]);
  // The little output still to come fits in the pipe, so the thread can finish without anyone
  // reading from it.
  running.join();
  readUntil(output[0], seen);
  ::close(input[0]);
  ::close(output[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printable(seen), printable("> \ntick 1\n> \ntick 2\n> said x\n> \ntick 3\n> "))
      << "tick 3 was printed before the input ended, while the run waited";
  EXPECT_EQ(in.tie(), &out) << "the input is tied again once the run ends";
}

}  // namespace

namespace {

// A command that declares its options, as the header's example does, recording what it got.
struct Declared {
  std::string calls;
  Console console{"find"};

  Declared() {
    console.add(
        "grep",
        [this](const pelm_tools::Arguments& words) {
          // The whole text is built before += appends it, so an exception thrown by option<int>
          // would leave `calls` untouched. A missing option comes back empty and is recorded as
          // "-".
          calls += std::string("i=") + (words.flag("ignore-case") ? "1" : "0") + " n=" +
                   (words.option<int>("max") ? std::to_string(*words.option<int>("max")) : "-") +
                   " f=" + words.option("format").value_or("-") +
                   " dry=" + (words.flag("dry-run") ? "1" : "0") + " [";
          // Going through the arguments yields the plain words alone; options and their values
          // have been taken out and are reached by their long names.
          for (const std::string& word : words) {
            calls += (calls.back() == '[' ? "" : " ") + word;
          }
          calls += "]";
        },
        "find lines\nthat hold PATTERN",
        pelm_tools::Syntax()
            .flag('i', "ignore-case", "match either case")
            .option('n', "max", "N", "stop after N matches")
            .option('f', "format", "FMT", "how to write them", {"plain", "json"})
            .flag(0, "dry-run", "find nothing")
            .positional("PATTERN")
            .positional("N", /*required=*/false));
    // Takes the letter h for an option of its own, which the console otherwise uses for help.
    console.add(
        "du",
        [this](const pelm_tools::Arguments& words) {
          calls += words.flag("human") ? "human" : "bytes";
        },
        "disk use", pelm_tools::Syntax().flag('h', "human", "sizes in K, M, G"));
  }
};

// The shape comes from the Syntax: optional parts stand in brackets, an option is shown by its
// letter where it has one, and an option that takes a value is followed by the value's name.
constexpr const char* kGrepUsage = "usage: grep [-i] [-n N] [-f FMT] [--dry-run] PATTERN [N]\n";

TEST(ConsoleSyntaxTest, OptionsAreReadInEveryFormThatUsersType) {
  const struct {
    const char* line;
    // `-in3` reads as -i and -n 3. After `--` even -i is a plain word, as are a lone dash and -5.
    // Options may follow the words, and in `needle -i 7` the 7 is a word because -i takes no
    // value. A repeated option keeps its last value: `-n 2 --max 4` gives 4.
    const char* call;
  } cases[] = {
      {"grep needle", "i=0 n=- f=- dry=0 [needle]"},
      {"grep -i needle", "i=1 n=- f=- dry=0 [needle]"},
      {"grep --ignore-case needle", "i=1 n=- f=- dry=0 [needle]"},
      {"grep -n 3 needle", "i=0 n=3 f=- dry=0 [needle]"},
      {"grep -n3 needle", "i=0 n=3 f=- dry=0 [needle]"},
      {"grep --max 3 needle", "i=0 n=3 f=- dry=0 [needle]"},
      {"grep --max=3 needle", "i=0 n=3 f=- dry=0 [needle]"},
      {"grep -in3 needle", "i=1 n=3 f=- dry=0 [needle]"},
      {"grep needle -i 7", "i=1 n=- f=- dry=0 [needle 7]"},
      {"grep -- -i", "i=0 n=- f=- dry=0 [-i]"},
      {"grep -f json x", "i=0 n=- f=json dry=0 [x]"},
      {"grep --format=plain x", "i=0 n=- f=plain dry=0 [x]"},
      {"grep --dry-run x", "i=0 n=- f=- dry=1 [x]"},
      {"grep -5", "i=0 n=- f=- dry=0 [-5]"},
      {"grep - x", "i=0 n=- f=- dry=0 [- x]"},
      {"grep x -n 2 --max 4", "i=0 n=4 f=- dry=0 [x]"},
      {"grep -i -i -n 1 -n 2 -n 3 -f plain --dry-run x -n 5", "i=1 n=5 f=plain dry=1 [x]"},
      {"du -h", "human"},
      {"du", "bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Declared declared;
    std::istringstream in(std::string(c.line) + "\n");
    const StreamRun run = runOverStreams(declared.console, in);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(declared.calls, c.call);
  }
}

TEST(ConsoleSyntaxTest, WhatIsWrongIsReportedWithTheUsageLine) {
  const struct {
    const char* line;
    // The message alone; the loop adds the prefix and the usage line. An option is named the way
    // it was typed, '-f' or '--format'. The row with \x00 spells the NUL as an escape for the
    // console to read, since a raw one would cut this const char* short.
    const char* what;
  } cases[] = {
      {"grep -x a", "unknown option '-x'"},
      {"grep -ix a", "unknown option '-x'"},
      {"grep --nope a", "unknown option '--nope'"},
      {"grep --nope=1 a", "unknown option '--nope'"},
      {"grep $'-\\x00' a", "unknown option '-\\x00'"},  // long-only options have no letter
      {"grep a -n", "'-n' needs a value N"},
      {"grep a --max", "'--max' needs a value N"},
      {"grep -f xml a", "'xml' is not a choice of '-f' (plain, json)"},
      {"grep --format=xml a", "'xml' is not a choice of '--format' (plain, json)"},
      {"grep --ignore-case=1 a", "'--ignore-case' takes no value"},
      {"grep", "missing PATTERN"},
      {"grep -i", "missing PATTERN"},
      {"grep a 1 2", "unexpected argument '2'"},
      {"grep -n x a", "'x' is not a number"},
      {"grep 'a", "unterminated ' in ''a'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Declared declared;
    std::istringstream in(std::string(c.line) + "\n");
    const StreamRun run = runOverStreams(declared.console, in);
    EXPECT_EQ(run.err, std::string("find: grep: ") + c.what + "\n" + kGrepUsage);
    EXPECT_EQ(declared.calls, "") << "the command did not run";
  }
}

TEST(ConsoleSyntaxTest, HelpShowsTheUsageAndTheOptions) {
  // The descriptions start two blanks after the widest entry, "-i, --ignore-case". An option
  // without a letter is indented so that the long names still line up, allowed values are added in
  // parentheses, and the help option comes last.
  const std::string options =
      "options:\n"
      "  -i, --ignore-case  match either case\n"
      "  -n, --max N        stop after N matches\n"
      "  -f, --format FMT   how to write them (plain, json)\n"
      "      --dry-run      find nothing\n"
      "  -h, --help         show this help\n";
  // Asking for help wins over the check for missing words: `grep -h` has no PATTERN and is still
  // not reported. It also works at the end of joined letters, as in -ih.
  for (const char* asked : {"grep -h", "grep --help", "grep x -h", "grep -ih"}) {
    SCOPED_TRACE(asked);
    Declared declared;
    std::istringstream in(std::string(asked) + "\n");
    const StreamRun run = runOverStreams(declared.console, in);
    EXPECT_EQ(run.out, "$: " + std::string(kGrepUsage) + options + "$: ");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(declared.calls, "") << "the command did not run";
  }
  Declared declared;
  // `help NAME` writes the help text before the usage and the options, while -h above writes just
  // the latter two. The last line goes to the error stream, so two prompts stand side by side at
  // the end of the output.
  std::istringstream in("help grep\nhelp du\ndu --help\n");
  const StreamRun run = runOverStreams(declared.console, in);
  EXPECT_EQ(run.out, "$: find lines\nthat hold PATTERN\n" + std::string(kGrepUsage) + options +
                         "$: disk use\nusage: du [-h]\noptions:\n  -h, --human  sizes in K, M, "
                         "G\n$: $: ")
      << "a command that declares h keeps -h, and --help is then unknown";
  EXPECT_EQ(run.err, "find: du: unknown option '--help'\nusage: du [-h]\n");
}

}  // namespace

namespace {

TEST(ConsoleCompletionTest, PathsCompleteInTheirFolder) {
  const testsupport::TemporaryDirectory files;
  files.writeFile("alpha.txt", "");
  files.writeFile(".hidden", "");
  // A folder among the files, to show that its completion ends in a slash, ready for the next part
  // of the path.
  ASSERT_EQ(::mkdir((files.path() + "/alpine").c_str(), 0700), 0);
  const std::string folder = files.path() + "/";
  const pelm_tools::Arguments none = pelm_tools::internal::argumentsOf("");
  EXPECT_EQ(pelm_tools::completePaths(none, folder + "al"),
            (std::vector<std::string>{folder + "alpha.txt", folder + "alpine/"}));
  // With nothing after the slash, all names but those that begin with a dot are offered; ".hidden"
  // has to be asked for with a dot, and then "." and ".." are not offered beside it.
  EXPECT_EQ(pelm_tools::completePaths(none, folder),
            (std::vector<std::string>{folder + "alpha.txt", folder + "alpine/"}));
  EXPECT_EQ(pelm_tools::completePaths(none, folder + "."),
            std::vector<std::string>{folder + ".hidden"});
  // A folder that does not exist gives no completions, not an error.
  EXPECT_EQ(pelm_tools::completePaths(none, folder + "none/x"), std::vector<std::string>{});
}

}  // namespace

namespace {

// A Syntax may name a typed handler's words: its usage then says their names.
TEST(ConsoleSyntaxTest, ASyntaxNamesATypedHandlersWords) {
  Console console("files");
  std::string moved;
  console.add(
      "mv", [&](std::string from, std::string to) { moved = from + " -> " + to; }, "move",
      pelm_tools::Syntax().positional("SOURCE").positional("TARGET"));
  // The second line lacks a word and is reported by its name, "missing TARGET", where a typed
  // handler without a Syntax reports a count such as "expects 2 arguments, got 1". `moved` still
  // holds the first line's result, so the handler did not run again.
  std::istringstream in("mv a b\nmv a\n");
  const StreamRun run = runOverStreams(console, in);
  EXPECT_EQ(moved, "a -> b");
  EXPECT_EQ(run.err, "files: mv: missing TARGET\nusage: mv SOURCE TARGET\n");
}

}  // namespace
