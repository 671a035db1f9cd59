// A console with a few commands, for the end-to-end tests: "say" writes its argument, "count"
// counts its calls, "quit" stops the console. TEST_CONSOLE_HISTORY names its history file, and
// TEST_CONSOLE_RUNS=2 runs it twice, and TEST_CONSOLE_OWN_HELP adds a "help" of its own.
#include <cstdlib>
#include <iostream>
#include <string>

#include "pelm_tools/console.h"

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
  console.setPrompt("notes> ");
  if (const char* history = std::getenv("TEST_CONSOLE_HISTORY")) {
    console.setHistoryFile(history);
  }
  // TEST_CONSOLE_RUNS=2: the console runs again after its input ends once, as a program that
  // caught a failure might run it again.
  const char* runs = std::getenv("TEST_CONSOLE_RUNS");
  int status = console.run();
  if (runs != nullptr && std::string(runs) == "2") {
    std::cout << "second run\n" << std::flush;
    status = console.run();
  }
  return status;
}
