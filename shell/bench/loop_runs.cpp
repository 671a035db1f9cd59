// The loops that the shell's benchmark runs as programs, each chosen by its argument:
//   full-table  beginShell() over a table of 200 modules that do nothing
//   streams     beginShell(std::cin, std::cout, std::cerr) over an empty table
//   console     Console::run() with 20 commands that do nothing with their argument
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "pelm_tools/console.h"
#include "pelm_tools/shell.h"

namespace {

void nothing(std::string argument) { asm volatile("" : : "r"(argument.data()) : "memory"); }

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "full-table") {
    for (int i = 0; i < moduleCapacity; ++i) {
      addModule({"command-" + std::to_string(i), &nothing});
    }
    return beginShell();
  }
  if (mode == "streams") {
    return beginShell(std::cin, std::cout, std::cerr) == ShellEnd::readError ? 1 : 0;
  }
  if (mode == "console") {
    pelm_tools::Console console("notes");
    for (int i = 0; i < 20; ++i) {
      console.add(
          "command-" + std::to_string(i),
          [](std::string_view argument) {
            asm volatile("" : : "r"(argument.data()) : "memory");
          },
          "");
    }
    return console.run();
  }
  std::cerr << "loop_runs: full-table, streams or console\n";
  return 2;
}
