// The console's own behaviour, without the standard streams: how lines split into a command and
// its argument, which names add refuses, help, unknown commands, and independence of consoles.
#include "pelm_tools/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "printable.h"

namespace {

using pelm_tools::Console;
using testsupport::printable;

// A console whose commands "add", "list" and "a" record what they were given.
struct Recorded {
  std::vector<std::string> calls;  // "command(argument)"
  Console console{"notes"};

  // The handlers capture `this`, so a Recorded has to stay where it was built: a copy or a move
  // would leave them writing into the old object's `calls`. The order "add", "list", "a" matters
  // too, because the tests of names and help compare against it.
  Recorded() {
    for (const char* name : {"add", "list", "a"}) {
      console.add(
          name,
          [this, name](std::string_view argument) {
            // Building strings here copies the argument, so `calls` stays valid whatever happens
            // to the view after the handler returns. An empty argument is recorded as "list()".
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
    // A fresh recorder for each case keeps the calls of one line from being counted for the next.
    Recorded recorded;
    // Capturing starts just before the line runs and has to be ended in the same round, since
    // googletest allows one capture of a stream at a time.
    testing::internal::CaptureStderr();
    recorded.console.execute(c.line);
    // Both sides go through `printable`, so that a mismatch in bytes such as \x01 or \xff can be
    // read in the failure message.
    EXPECT_EQ(printable(testing::internal::GetCapturedStderr()), printable(c.errors));
    EXPECT_EQ(recorded.calls, c.calls);
  }
}

TEST(ConsoleTest, AddRefusesTakenEmptyAndBlankNames) {
  Recorded recorded;
  // The last name needs its explicit length 4: built from the literal alone it would stop at the
  // NUL and become "nul", which holds no forbidden character.
  const std::string refused[] = {"add",       "",          "two words",
                                 "tab\there", "new\nline", std::string("nul\0", 4)};
  for (const std::string& name : refused) {
    SCOPED_TRACE(printable(name));
    EXPECT_FALSE(recorded.console.add(
        name, [](std::string_view) {}, "refused"));
  }
  // A refusal must leave no trace: the taken name "add" appears once and the order is unchanged.
  EXPECT_EQ(recorded.console.names(), (std::vector<std::string>{"add", "list", "a"}));
  // Only the name is restricted; an empty description is accepted, and the new command goes to the
  // end.
  EXPECT_TRUE(recorded.console.add(
      "more", [](std::string_view) {}, ""));
  EXPECT_EQ(recorded.console.names().back(), "more");
}

TEST(ConsoleTest, HelpListsTheCommandsInTheOrderAddedUnlessTheProgramHasItsOwn) {
  Recorded recorded;
  testing::internal::CaptureStdout();
  recorded.console.execute("help");
  // The descriptions line up two blanks after the longest name: "list" has 4 letters, so "add" is
  // followed by 3 blanks and "a" by 5.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "add   the add command\nlist  the list command\na     the a command\n");

  // "help" does not count as taken before this, though the console answers it itself. Once added,
  // the program's command replaces the built-in one, so the second capture has to be empty.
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

TEST(ConsoleTest, UnknownHandlerGetsTheWholeLineInsteadOfTheReport) {
  Recorded recorded;
  std::vector<std::string> unknown;
  recorded.console.onUnknown([&](std::string_view line) { unknown.emplace_back(line); });
  testing::internal::CaptureStderr();
  recorded.console.execute("  what is this  ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The handler gets the line without the blanks at its ends but not split: "what" is not
  // separated from "is this".
  EXPECT_EQ(unknown, std::vector<std::string>{"what is this"});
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
          // Assigning to a string copies the text, which is read only after the loop has ended.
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
  // Each thread writes a string of its own, and both are read only after the joins, so the test
  // needs no lock.
  std::thread one([&] { first = countLines("one", 1000); });
  std::thread two([&] { second = countLines("two", 10); });
  one.join();
  two.join();
  // The lines count from 0, so 1000 of them end with the argument 999. A command or state shared
  // by the consoles would upset one of the two results.
  EXPECT_EQ(first, "1000 999");
  EXPECT_EQ(second, "10 9");
}

}  // namespace
