// The loops that the shell's benchmark runs as programs, each chosen by its argument:
//   full-table  beginShell() over a table of 200 modules that do nothing
//   streams     beginShell(std::cin, std::cout, std::cerr) over an empty table
//   console     Console::run() with 20 commands that do nothing with their argument
//   declared    Console::run() with one command that declares -i and --max N and a positional
//   by-hand     the same command taking its words and reading the same options by hand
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
  if (mode == "declared" || mode == "by-hand") {
    pelm_tools::Console console("notes");
    const auto use = [](bool ignoreCase, int most, const std::string& pattern) {
      asm volatile("" : : "r"(pattern.data()), "r"(ignoreCase), "r"(most) : "memory");
    };
    if (mode == "declared") {
      console.add(
          "grep",
          [&](const pelm_tools::Arguments& words) {
            use(words.flag("ignore-case"), words.option<int>("max").value_or(0), words[0]);
          },
          "",
          pelm_tools::Syntax()
              .flag('i', "ignore-case", "")
              .option('n', "max", "N", "")
              .positional("PATTERN"));
    } else {
      console.add(
          "grep",
          [&](const pelm_tools::Arguments& words) {
            bool ignoreCase = false;
            int most = 0;
            const std::string* pattern = nullptr;
            for (std::size_t i = 0; i < words.size(); ++i) {
              if (words[i] == "-i" || words[i] == "--ignore-case") {
                ignoreCase = true;
              } else if (words[i] == "--max" && i + 1 < words.size()) {
                most = std::stoi(words[++i]);
              } else {
                pattern = &words[i];
              }
            }
            use(ignoreCase, most, pattern != nullptr ? *pattern : std::string());
          },
          "");
    }
    return console.run();
  }
  std::cerr << "loop_runs: full-table, streams, console, declared or by-hand\n";
  return 2;
}
