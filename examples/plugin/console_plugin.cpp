// A plugin's console: registers the words of its command list as modules and runs the shell.
#include <iostream>
#include <string>

#include "pelm_tools/shell.h"
#include "pelm_tools/string_tokenizer.h"

namespace {

void greet(std::string argument) { std::cout << "plugin greets " << argument << '\n'; }
void quit(std::string) { running = false; }

}  // namespace

int runConsole() {
  StringTokenizer commands("greet quit", " ", nullptr);
  addModule({commands.nextToken(), &greet});
  addModule({commands.nextToken(), &quit});
  return beginShell();
}
