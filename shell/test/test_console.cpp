// A console with a few commands, for the end-to-end tests: "say" writes its argument, "count"
// counts its calls, "quit" stops the console. TEST_CONSOLE_HISTORY names its history file, and
// TEST_CONSOLE_RUNS=2 runs it twice, TEST_CONSOLE_OWN_HELP adds a "help" of its own, and
// TEST_CONSOLE_OPEN adds "open NAME", whose completer offers the names "alpha", "alpine" and
// "my key" that start with the word typed. TEST_CONSOLE_PRINTS names a file that a thread of
// its own watches: each time the file appears, the thread takes it and prints each of its lines
// through print().
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "pelm_tools/console.h"

namespace {

// The candidates of `names` that start with `partial`, as a completer gives them.
std::vector<std::string> startingWith(std::initializer_list<const char*> names,
                                      std::string_view partial) {
  std::vector<std::string> found;
  for (const char* name : names) {
    if (std::string_view(name).substr(0, partial.size()) == partial) {
      found.emplace_back(name);
    }
  }
  return found;
}

}  // namespace

int main() {
  pelm_tools::Console console("notes");
  int count = 0;
  console.add(
      "say", [](std::string_view text) { std::cout << "said '" << text << "'\n"; },
      "write the text back");
  console.add(
      "count", [&](std::string_view) { std::cout << "count " << ++count << '\n'; },
      "count the calls");
  console.add(
      "quit", [&](std::string_view) { console.stop(); }, "leave the console");
  if (std::getenv("TEST_CONSOLE_OWN_HELP") != nullptr) {
    console.add(
        "help", [](std::string_view) { std::cout << "own help\n"; }, "the program's own help");
  }
  if (std::getenv("TEST_CONSOLE_OPEN") != nullptr) {
    console.add(
        "open", [](std::string name) { std::cout << "opened '" << name << "'\n"; }, "open NAME");
    console.setCompleter("open", [](const pelm_tools::Arguments&, std::string_view partial) {
      return startingWith({"alpha", "alpine", "my key"}, partial);
    });
    // Candidates that hold what a line's quoting must escape, and one that tells how many
    // words came before it; the words it gets written back with their bytes as \xHH.
    console.add(
        "oc",
        [](const pelm_tools::Arguments& words) {
          std::cout << "got";
          for (const std::string& word : words) {
            std::cout << " [";
            for (const char c : word) {
              const auto byte = static_cast<unsigned char>(c);
              if (byte < 0x20 || byte >= 0x7f) {
                std::printf("\\x%02x", byte);
                std::fflush(stdout);
              } else {
                std::cout << c;
              }
            }
            std::cout << ']';
          }
          std::cout << '\n';
        },
        "oc WORDS");
    console.setCompleter("oc", [](const pelm_tools::Arguments& before, std::string_view partial) {
      std::vector<std::string> offered =
          startingWith({"it's", "back\\slash", "key\nquit", "esc\x1b]0;title\x07",
                        "csi\xc2\x9b"
                        "2J",
                        "ls\x1b[2Ja", "ls\x1b[2Jb", "xff\xff"},
                       partial);
      if (partial == "w") {
        offered.push_back("w" + std::to_string(before.size()));
      }
      return offered;
    });
  }
  if (std::getenv("TEST_CONSOLE_EMPTY") != nullptr) {
    console.onEmptyLine([] { std::cout << "empty line\n"; });
  }
  if (std::getenv("TEST_CONSOLE_READIN") != nullptr) {
    // Reads the next line of standard input itself, and then writes its argument back.
    console.add(
        "readin",
        [](std::string_view argument) {
          std::string line;
          std::getline(std::cin, line);
          std::cout << "read " << line.size() << " bytes, argument '" << argument << "'\n";
        },
        "readin ARGUMENT");
  }
  if (std::getenv("TEST_CONSOLE_WIDE") != nullptr) {
    // Names of two columns a character, and one with a combining mark of none.
    console.add(
        "\xe5\x90\x8d\xe5\x89\x8d", [](std::string_view) {}, "names");
    console.add(
        "a\xcc\x81", [](std::string_view) {}, "accented");
  }
  // Commands that run long: one that checks whether Ctrl-C came, one that takes no notice.
  if (std::getenv("TEST_CONSOLE_INTERRUPT") != nullptr) {
    console.add(
        "sleep",
        [&console] {
          std::cout << "sleeping" << std::endl;
          for (int tick = 0; tick < 3000 && !console.interrupted(); ++tick) {
            ::usleep(10'000);
          }
          std::cout << (console.interrupted() ? "interrupted" : "slept") << std::endl;
        },
        "sleep for 30 s, or until Ctrl-C");
    console.add(
        "spin",
        [&console] {
          std::cout << "spinning" << std::endl;
          bool told = false;
          for (int tick = 0; tick < 3000; ++tick) {
            if (console.interrupted() && !told) {
              std::cout << "goes on" << std::endl;  // says so, and returns not
              told = true;
            }
            ::usleep(10'000);
          }
        },
        "sleep for 30 s whatever comes");
  }
  // A program's own SIGINT handler, installed before the console runs.
  if (std::getenv("TEST_CONSOLE_OWN_SIGINT") != nullptr) {
    struct sigaction own = {};
    own.sa_handler = [](int) {
      const char said[] = "own handler\n";
      [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said, sizeof said - 1);
    };
    sigemptyset(&own.sa_mask);
    if (::sigaction(SIGINT, &own, nullptr) != 0) {
      return 2;
    }
  }
  // A command that declares its options, and a sub-console whose commands complete too.
  pelm_tools::Console users("users");
  if (std::getenv("TEST_CONSOLE_OPEN") != nullptr) {
    console.add(
        "grep",
        [](const pelm_tools::Arguments& words) {
          std::cout << "grep max " << words.option("max").value_or("-") << " format "
                    << words.option("format").value_or("-") << '\n';
        },
        "grep PATTERN",
        pelm_tools::Syntax()
            .flag('i', "ignore-case", "either case")
            .option('n', "max", "N", "at most N")
            .option('f', "format", "FMT", "how", {"plain", "json"})
            .positional("PATTERN"));
    users.add(
        "remove", [](std::string name) { std::cout << "removed " << name << '\n'; }, "remove NAME");
    users.setCompleter("remove", [](const pelm_tools::Arguments&, std::string_view partial) {
      return startingWith({"alice", "albert", "bob"}, partial);
    });
    console.add("users", users, "the users");
    console.addTopic("quoting", "how words split");
  }
  std::atomic<bool> ended{false};
  std::thread printer;
  if (const char* prints = std::getenv("TEST_CONSOLE_PRINTS")) {
    printer = std::thread([&console, &ended, path = std::string(prints)] {
      // Taken under a name of its own first, so that the next file can appear meanwhile.
      const std::string taken = path + ".taken";
      while (!ended) {
        if (std::rename(path.c_str(), taken.c_str()) != 0) {
          ::usleep(5000);
          continue;
        }
        std::ifstream file(taken);
        for (std::string line; std::getline(file, line);) {
          console.print(line);
        }
      }
    });
  }
  console.setPrompt("notes> ");
  if (const char* history = std::getenv("TEST_CONSOLE_HISTORY")) {
    console.setHistoryFile(history);
  }
  // TEST_CONSOLE_RUNS=2: the console runs again after its input ends once, as a program that
  // caught a failure might run it again.
  const char* runs = std::getenv("TEST_CONSOLE_RUNS");
  // TEST_CONSOLE_STREAMS: the console over the standard C++ streams as any streams, prompting on
  // std::clog while its commands write to std::cout, which std::cin is tied to.
  int status = std::getenv("TEST_CONSOLE_STREAMS") != nullptr
                   ? console.run(std::cin, std::clog, std::cerr)
                   : console.run();
  if (runs != nullptr && std::string(runs) == "2") {
    std::cout << "second run\n" << std::flush;
    status = console.run();
  }
  ended = true;
  if (printer.joinable()) {
    printer.join();
  }
  return status;
}
